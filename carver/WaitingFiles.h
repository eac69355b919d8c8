// Files the deep scan found that wait to be filed: behind a file whose end
// is pending (PendingEnd: its finder could not find it as far as it may
// read ahead of the scan), or for the verdict on the carved file's stretch
// they lie in (InsideProofs). What proves to lie inside a file before it is
// not filed, as the scan would have passed over it, and files keep their
// numbers in the order of the device. The scan looks up each record it
// reads on that could end a pending file here, so that the disk is read
// once however far that end lies.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "carver/CarvedCover.h"
#include "carver/DeepFileType.h"
#include "carver/DeviceWindow.h"
#include "carver/InsideProofs.h"

class WaitingFiles {
public:
    // Files a carved file in the scan's tree (counted by the progress
    // already); `cut` when a cancel ended its measuring. False when a node
    // could not be allocated.
    using Filer = std::function<bool(DeepFileType type, uint64_t offset, uint64_t length, bool cut)>;

    // `device` is the scan's (while it is open), `sectorBytes` its sector
    // size once known; what a file proves to span is passed over in
    // `cover`, and what it leaves for a check later goes to `inside`.
    WaitingFiles(WindowLease& lease, CarvedCover& cover, InsideProofs& inside,
                 const std::unique_ptr<plm::Device>& device, const uint32_t& sectorBytes,
                 const std::atomic<bool>* cancel);

    bool Empty() const { return m_waiting.empty(); }
    // Pending ends among them.
    size_t Pending() const { return m_pending; }
    // A file the scan found while files wait (or whose own end is
    // `pending`): at device offset `offset`, `length` long so far, `room`
    // the most the range leaves it, its first sector at scan position
    // `sector`, what it proves covered from scan position `coverFrom` on;
    // `endMarked` when its own end mark ended it (WindowLease::EndMarked):
    // the data of a pending file before it had ended there; `alone` when
    // its finder measured it by its first record alone.
    void Add(DeepFileType type, uint64_t offset, uint64_t length, uint64_t room, uint64_t sector, uint64_t coverFrom,
             std::unique_ptr<PendingEnd> pending, bool cut, bool endMarked = false, bool alone = false);
    // A file found inside a stretch whose check runs on a worker: it waits
    // for the verdict on `awaits`, and until then covers nothing. What its
    // finder measured is applied once it proves to be a file of its own.
    void Await(DeepFileType type, uint64_t offset, uint64_t length, uint64_t room, uint64_t sector,
               uint64_t coverFrom, InsideProofs::Stretch awaits, uint64_t verified, std::vector<ByteSpan> unchecked,
               std::shared_ptr<LaterCheck> later, std::unique_ptr<PendingEnd> pending);
    // The verdicts taken: a file that waited for one is dropped where its
    // stretch proved the carved file's own, and carved otherwise, as it
    // would have been at once.
    void Decide(const InsideProofs::Verdicts& decided);
    // Looks at the bytes from where the last look ended up to device offset
    // `to` (the end of the block in memory, `block`, at `blockAt`,
    // `blockBytes` long) for the records that may end a pending file, and
    // gives up the ends that lie past their cap there (all with `final`).
    // Returns the scan position that the files whose ends were found let the
    // scan skip to (0: none).
    uint64_t Look(const uint8_t* block, uint64_t blockAt, uint64_t blockBytes, bool final,
                  const plm::DeviceReadReport* blockRead = nullptr);
    // The farthest device offset a pending file may reach, at least `from`.
    uint64_t Reach(uint64_t from) const;
    // Files what waits, up to the first file whose end is still pending;
    // everything with `all` (the guess stands for a pending end). With
    // `stopped` (a cancel), one still pending is filed marked cut short.
    // False when a node could not be allocated.
    bool File(bool all, bool stopped, const Filer& file);
    // Nothing of what waits is filed (out of memory).
    void Clear();

private:
    struct Waiting {
        DeepFileType type;
        uint64_t offset;       // device offset
        uint64_t length;       // so far, for a file whose end is pending
        uint64_t room;         // the most the range leaves it
        uint64_t sector;       // scan position of its first sector
        uint64_t coverFrom;    // scan position from which what it proves is covered
        std::unique_ptr<PendingEnd> pending;  // while its end is pending
        bool dropped = false;  // inside a file before it
        // While it waits for a stretch's verdict (the id of the carved file's
        // checks, the stretch; 0: none): what its finder measured, applied
        // once it proves to be a file of its own.
        InsideProofs::Stretch awaits = {0, 0};
        uint64_t verified = 0;
        std::vector<ByteSpan> unchecked = {};
        std::shared_ptr<LaterCheck> later = nullptr;
        std::unique_ptr<PendingEnd> dormant = nullptr;
        bool cut = false;      // its measuring was cut by the cancel
        bool alone = false;    // measured by its first record alone
    };
    // Its end is looked for from where its finder stopped looking.
    void LookFrom(const PendingEnd& pending, uint64_t offset);
    // A file that waited for a verdict is one of its own: carved as it
    // would have been at once (its end looked for if pending, what it
    // covers passed over, and what was found there dropped).
    void Activate(size_t j);
    // A pending file's end is known: what was found inside it is dropped.
    // Returns where the scan may skip to after it.
    uint64_t EndKnown(size_t k);
    // What pending file `k`'s finder measured when it last went on (its end
    // known once `ended`) is applied: its length, and what it proved, which
    // the scan skips as after any carved file (`covered`: the sectors it
    // skips); its stretches left for checks are kept for them (Publish).
    // Returns where the scan may skip to.
    uint64_t Measured(size_t k, bool ended, std::vector<CarvedCover::Span>* covered = nullptr);
    // Pending file `k`'s finder goes on by `step` (its window borrowing the
    // lease offered for it), and what it found is applied (`skipTo`, where
    // the scan may skip to; `kept`, the scan's block kept for it once). False
    // when the cancel cut it short.
    bool GoOn(size_t k, bool& kept, uint64_t& skipTo, const std::function<bool(PendingEnd&)>& step);
    // The files found after file `k`, from where it covers on, where
    // `inside` says they lie inside it: the scan would have passed over
    // them.
    void DropInside(size_t k, const std::function<bool(const Waiting&)>& inside);
    // The stretches of pending file `k` that its finder has left for a check
    // since it last went on (all that are left once its end is known, with
    // `ended`) are kept for the checks: what the scan found there meanwhile
    // is asked about as it would have been, had they been known when it was
    // found.
    void Publish(size_t k, bool ended);
    // Feeds a pending file what the scan looked at, from where it has
    // looked up to device offset `upTo` (`bytes` from device offset `first`).
    void FeedPending(Waiting& f, uint64_t upTo, uint64_t first, const std::vector<uint8_t>& bytes);
    // The scan's bytes at device offset `at`: from the block in memory, the
    // last bytes looked at, the finders' reads, or the device. The sectors
    // among them that did not read are noted in m_lookGaps.
    void ScanBytes(uint64_t at, uint8_t* out, size_t n, const uint8_t* block, uint64_t blockAt, uint64_t blockBytes,
                   const plm::DeviceReadReport* blockRead);
    void NoteGap(uint64_t at);

    WindowLease& m_lease;
    CarvedCover& m_cover;
    InsideProofs& m_inside;
    const std::unique_ptr<plm::Device>& m_device;
    const uint32_t& m_sectorBytes;
    const std::atomic<bool>* m_cancel;
    std::deque<Waiting> m_waiting;
    size_t m_pending = 0;     // pending ends among them
    uint64_t m_lookedTo = 0;  // device offset up to which the scan looked for their ends
    // The last bytes looked at, for the fields of a record that began there.
    static constexpr size_t kLookBack = 64;
    uint8_t m_lookTail[kLookBack] = {};
    uint64_t m_lookTailAt = ~uint64_t(0) - kLookBack;
    std::vector<uint8_t> m_lookBytes;  // what one look reads, kept for the next
    // Device offsets of the sectors (m_sectorBytes long) among the bytes
    // looked at lately that did not read: ascending.
    std::vector<uint64_t> m_lookGaps;
    // The CRC-32 of the bytes of the current look last fed to a pending file.
    struct {
        uint64_t from, to;
        uint32_t crc;
    } m_fedCrc = {~uint64_t(0), 0, 0};
};
