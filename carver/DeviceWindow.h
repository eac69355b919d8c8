// The reader of the length finders that follow a file's structure across the
// device: it keeps one 409,600-byte window of the file in memory and moves
// the window wherever the walk asks for a field. It reads through the
// device's one read with rules (platform/DeviceRange.h).
//
// Positions count bytes from the file's first byte. A field is read only
// when all its bytes came from the device: a field that straddles the end of
// the window is read after the window has moved to cover it, never from
// stale or zero bytes. A read that comes back short, or one the device
// refuses as beyond its end, marks the device's end; lengths the finders
// answer are clamped there. A sector the device cannot read is a gap at a
// known place instead: its bytes are never handed out (not even as zeros),
// the walk can learn that a field lies in one (Unreadable) and go on after
// it (ReadableFrom), and the window never reads a sector it has found
// unreadable again.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "carver/ReadCache.h"
#include "platform/ByteView.h"

namespace plm {
class Device;
struct DeviceReadRules;
struct DeviceReadReport;
}

class DeviceWindow;
class LaterCheck;
class SpanProof;

// Bytes [from, to) of a file.
struct ByteSpan {
    uint64_t from = 0, to = 0;
    bool operator==(const ByteSpan&) const = default;
};

// A file whose end its finder could not find as far as it may read ahead of
// the deep scan (a stored ZIP entry that only its descriptor ends). The scan
// looks at what it reads on for the records that could end it: a descriptor
// names where its entry's data began, and an end record where its archive
// began, so one look at each signature serves every pending file, and the
// disk is read once however far the end lies. Files the scan finds meanwhile
// inside what proves to be this file are handled as files inside any carved
// file. Positions count from the file's first byte.
class PendingEnd {
public:
    virtual ~PendingEnd() = default;
    // Where the data of the entry whose end it waits for begins; how far it
    // has looked for that end already; how far the file may reach at most.
    virtual uint64_t WaitsFor() const = 0;
    virtual uint64_t LookedTo() const = 0;
    virtual uint64_t Cap() const = 0;
    // A record that the scan met at `at` may end what it waits for: the
    // finder looks there, through a window that borrows the lease offered
    // for `fileStart`, and goes on as far as that takes it. True once the
    // length is known.
    virtual bool LookAt(plm::Device& device, uint64_t fileStart, uint64_t at) = 0;
    // The bytes at `at` that the scan read on from LookedTo() and looked at
    // (null for `n` bytes of a sector that did not read), and their CRC-32
    // when ChecksBytes(): the finder has looked that far, and checks what it
    // finds with them, so that nothing is read twice. The scan works out the
    // CRC of bytes it feeds to several files once.
    virtual bool ChecksBytes() const = 0;
    virtual void Feed(uint64_t at, const uint8_t* bytes, uint64_t n, uint32_t crc) = 0;
    // Where in the file the finder goes on by itself once the scan has read
    // that far (~0: it waits for a record the scan meets), and its going on
    // there: the scan has read the file up to `scanned`, and the finder
    // reads a little ahead of that at most. True once the length is known.
    virtual uint64_t GoesOnAt() const { return ~uint64_t(0); }
    virtual bool GoOn(plm::Device&, uint64_t /*fileStart*/, uint64_t /*scanned*/) { return false; }
    // The scanned range has ended: the finder looks on as it would alone,
    // up to the cap or the device's end (the scan then keeps what lies in
    // its range).
    virtual void SearchOn(plm::Device& device, uint64_t fileStart) = 0;
    // The scan has passed the cap: what it waits for is not there.
    virtual void GiveUp(plm::Device& device, uint64_t fileStart) = 0;
    // What shows that the data it waits in has ended (should its end lie in
    // an unreadable sector the scan meets later), while it is still wanted:
    // the headers the scan meets (a central one where `central`;
    // `sectorStart`: it begins a sector of the disk) that may be another
    // archive's, or that may prove their own entry's data and so show where
    // the file goes on past damage (looked at with LookAt when true); and the
    // files the scan carves that their own end marks end, `at` to `end`
    // (positions from the file's first byte).
    virtual bool WantsHeader(bool /*central*/, bool /*sectorStart*/) const { return false; }
    // The fixed part of a local header the scan met at `at` (all of it read),
    // for a finder that may come back to it once the scan has passed it.
    virtual void PassedHeader(uint64_t /*at*/, plm::ByteView /*fixed*/) {}
    virtual void WholeFile(plm::Device& /*device*/, uint64_t /*fileStart*/, uint64_t /*at*/, uint64_t /*end*/) {}
    // The length once known; before, what the finder measures if the end is
    // never found.
    virtual uint32_t Length() const = 0;
    // How far the file's structure is confirmed so far.
    virtual uint64_t Verified() const = 0;
    // Of that, what no check of the file's own data covers (as
    // WindowLease::Unchecked).
    virtual std::vector<ByteSpan> Unchecked() const { return {}; }
    // And what a check could still prove (as WindowLease::TakeLater).
    virtual std::shared_ptr<LaterCheck> Later() const { return nullptr; }
    // Of that, the stretches not handed out yet that nothing the finder may
    // still find takes back (all that are left, once the end is known and
    // `ended`), for the scan to keep for the checks now.
    virtual std::shared_ptr<LaterCheck> NewLater(bool ended) { return ended ? Later() : nullptr; }
};

// Stretches of a carved file that its structure spans and a check of the
// file's own data could prove its own (a deflate stream's CRC-32), left
// unchecked for what the check costs: the scan examines them as it reads,
// and asks for the check only where it finds a file inside one. Positions
// count from the file's first byte.
class LaterCheck {
public:
    virtual ~LaterCheck() = default;
    // The stretches, ascending, apart.
    virtual const std::vector<ByteSpan>& Spans() const = 0;
    // True when stretch `k` proves to be the file's own data, read through
    // a window on `device` for the file at `fileStart`.
    virtual bool Prove(plm::Device& device, uint64_t fileStart, size_t k) = 0;
    // The same check of stretch `k`, fed its bytes in order by whoever holds
    // them (the scan, as it reads on), so that it may run on another thread
    // and nothing is read for it twice. Null when it cannot be had.
    virtual std::unique_ptr<SpanProof> Begin(size_t k) const = 0;
    // True when the check of stretch `k` decodes (costs many times the
    // scan's own look at its bytes), false when it only sums them.
    virtual bool Decodes(size_t k) const = 0;
};

// One stretch's check (LaterCheck::Begin), fed the stretch's bytes in order.
// Used on one thread at a time, not always the one that made it.
class SpanProof {
public:
    virtual ~SpanProof() = default;
    // The next `n` bytes of the stretch. False once the verdict can no
    // longer change (the rest need not come).
    virtual bool Feed(const uint8_t* bytes, size_t n) = 0;
    // The next `n` bytes by their CRC-32 alone (bytes the scan summed as it
    // read them): only a check that sums its bytes, decoding nothing
    // (LaterCheck::Decodes false), is fed so. False once the verdict can no
    // longer change.
    virtual bool FeedSum(uint32_t crc, uint64_t n) = 0;
    // After every byte of the stretch was fed: true when they proved the
    // file's own.
    virtual bool Proven() const = 0;
};

class WindowLease {
public:
    WindowLease();
    ~WindowLease();
    WindowLease(const WindowLease&) = delete;
    WindowLease& operator=(const WindowLease&) = delete;

    bool Allocated() const { return m_buffer != nullptr; }

    // Readies the memory of the finders' kept reads (ReadCache::Prepare) and
    // of the checks the scan feeds (ProofPool::Prepare).
    static void PrepareMemory();

    // Before a finder runs: the file starts at `fileStart` on `device`, whose
    // sectors are `sectorBytes` long, and `inMemory` holds the device's bytes
    // from there on, all read (may be empty). Clears what the previous
    // finder verified.
    // With `mayDefer`, the finder may leave its end pending (TakePending).
    void Offer(const plm::Device* device, uint64_t fileStart, plm::ByteView inMemory, uint32_t sectorBytes = 512,
               bool mayDefer = false);
    // The scan's block in memory, at device offset `at` (empty while the
    // scan reads the next), all read but the sectors at `gaps` (device
    // offsets, ascending; `gapBytes` long), which did not: a finder's read takes bytes from
    // it instead of the device, whichever file the finder measures, and
    // takes its gaps for unreadable sectors without asking the device again.
    void Lend(uint64_t at, plm::ByteView block, std::vector<uint64_t> gaps = {}, uint32_t gapBytes = 512) {
        m_blockAt = at;
        m_block = block;
        m_blockGaps = std::move(gaps);
        m_blockGapBytes = gapBytes;
        if (!block.empty()) m_cache.ScanAt(at);
    }
    // After it ran: how many of the file's first bytes its structure walk
    // confirmed (0 when it read nothing past its header or used no window).
    uint64_t Verified() const { return m_verified; }
    // After it ran: the stretches of those bytes (from the file's first
    // byte, ascending) that nothing proved to be the file's own data, only
    // its structure to span: the scan examines them as it would free space.
    const std::vector<ByteSpan>& Unchecked() const { return m_unchecked; }
    // After it ran: the stretches it left for a check later, if any.
    std::shared_ptr<LaterCheck> TakeLater() { return std::move(m_later); }
    // After it ran: the end it left pending for the scan to look for, if any.
    std::unique_ptr<PendingEnd> TakePending() { return std::move(m_pending); }
    // After it ran: true when it measured the file by its first record
    // alone, nothing after that record confirming a file of its own.
    bool FirstRecordAlone() const { return m_firstRecordAlone; }
    // After it ran: true when the file's own end mark ended it (a picture's
    // end marker, an archive's end record): a file whole on its own, before
    // which the data of a file that began earlier had ended.
    bool EndMarked() const { return m_endMarked; }
    // After it ran: true when more than the file's structure proves what it
    // confirmed its own (an archive's CRC-32s and its directory), but the
    // stretches of Unchecked and TakeLater: nothing else begins there, in the
    // scan's block where the file begins too.
    bool DataChecked() const { return m_dataChecked; }

    // The scan's cancel request: once it is set, every window of this
    // thread ends where it stands, as the device would end there (no more
    // bytes, nothing marked unreadable, no end recorded), so that whatever
    // look a finder makes returns at once. Outside a scan nothing watches.
    void WatchCancel(const std::atomic<bool>* request) { m_cancel = request; }
    // Where the scanned range ends (device offset): a look that waits for
    // the scan to read on (for an archive's end record) goes no further than
    // the scan reads, and a search that only spares a decode reads no
    // further either (DeviceWindow::ScanReach).
    void ScanTo(uint64_t rangeEnd) { m_scanEnd = rangeEnd; }
    // True once a window has ended for the request: what a finder answered
    // since may rest on bytes it never got, and is not to be believed.
    bool Cut() const { return m_cut; }
    // While set, told after each of its reads (and with the elapsed time)
    // how far on the device the window that a finder borrowed has read, for
    // the scan to show its progress through a long look.
    void WatchReach(std::function<void(uint64_t deviceOffset)> reached) { m_reached = std::move(reached); }

    // The `n` bytes at device offset `offset` when the finders of this scan
    // read them all lately (ReadCache): the scan need not read them again.
    bool TakeRead(uint64_t offset, uint8_t* out, size_t n) const { return m_cache.Take(offset, out, n); }
    // Keeps the `n` bytes at device offset `offset`, all read, with them:
    // the scan's own block, while a check may come back to it.
    void KeepRead(uint64_t offset, const uint8_t* bytes, size_t n) { m_cache.Keep(offset, bytes, n); }
    // Keeps the scan's block that is lent (Lend) with them, but its sectors
    // that did not read: a finder that goes on later may come back to what it
    // took from it.
    void KeepLent();
    // As many of them from `offset` on as were read without a gap.
    size_t TakeReadFront(uint64_t offset, uint8_t* out, size_t n) const { return m_cache.TakeFront(offset, out, n); }
    // How many of them, from `offset` on, come before the next one read.
    size_t UnreadFront(uint64_t offset, size_t n) const { return m_cache.Unkept(offset, n); }
    // The `bytes` at device offset `at` into `out`: what the finders kept
    // of them taken, in pieces of whole `grain`s, the rest read from
    // `device` by `rules`. Stops where the device ends.
    plm::DeviceReadReport ReadKept(plm::Device& device, uint64_t at, uint8_t* out, uint64_t bytes,
                                   const plm::DeviceReadRules& rules, uint32_t grain) const;

private:
    friend class DeviceWindow;
    std::unique_ptr<uint8_t[]> m_buffer;
    ReadCache m_cache;
    // What finders worked out once from records many files meet
    // (DeviceWindow::Keep), by device offset; dropped all together when
    // there are many.
    struct Note {
        uint64_t from = 0, check = 0, value = 0;
    };
    static constexpr size_t kMostNotes = 1 << 16;
    std::unordered_map<uint64_t, Note> m_notes;
    const plm::Device* m_device = nullptr;
    uint64_t m_fileStart = 0;
    plm::ByteView m_inMemory;
    uint64_t m_blockAt = 0;
    plm::ByteView m_block;
    std::vector<uint64_t> m_blockGaps;
    uint32_t m_blockGapBytes = 512;
    // The first of the lent block's gaps that ends past device offset
    // `device` (~0 when none does).
    uint64_t LentGapFrom(uint64_t device) const;
    // Where a finder of this scan found the device to end.
    const plm::Device* m_endOf = nullptr;
    uint64_t m_deviceEnd = 0;
    uint32_t m_sectorBytes = 512;
    uint64_t m_verified = 0;
    std::vector<ByteSpan> m_unchecked;
    std::shared_ptr<LaterCheck> m_later;
    bool m_busy = false;
    bool m_mayDefer = false;
    std::unique_ptr<PendingEnd> m_pending;
    bool m_firstRecordAlone = false;
    bool m_endMarked = false;
    bool m_dataChecked = false;
    const std::atomic<bool>* m_cancel = nullptr;
    uint64_t m_scanEnd = ~uint64_t(0);
    bool m_cut = false;
    std::function<void(uint64_t)> m_reached;
};

class DeviceWindow {
public:
    static constexpr uint32_t kWindowBytes = 409600;

    // Borrows the thread's lease when the scan offered it for this file;
    // otherwise allocates a work buffer of its own and reads the device in
    // sectors of 512 bytes.
    DeviceWindow(plm::Device& device, uint64_t fileStart);
    ~DeviceWindow();
    DeviceWindow(const DeviceWindow&) = delete;
    DeviceWindow& operator=(const DeviceWindow&) = delete;

    // False when the work buffer could not be had (the finder then answers 0).
    bool Allocated() const { return m_buffer != nullptr; }

    // True when the `length` bytes at `pos` (at most a few sectors) are in
    // memory, reading them from the device when they are not. False also
    // when one of them lies in a sector that does not read.
    bool Has(uint64_t pos, uint32_t length);

    // True when some of the `length` bytes at `pos` lie in a sector that the
    // reads so far found unreadable: a gap in the file, not its end (a field
    // that Has refused for this reason).
    bool Unreadable(uint64_t pos, uint32_t length = 1) const;
    // Moves `pos`, which lies in an unreadable sector, to the first byte
    // after it that the device gives, going over any unreadable sectors that
    // follow. False when the device ends first or `pos` would pass `limit`.
    bool ReadableFrom(uint64_t& pos, uint64_t limit);
    // A length that takes in the first unreadable sector among the `length`
    // bytes at `pos` (up to its end): for a file known to go on there, whose
    // walk could not read on, so that the writer finds the gap in it and
    // counts it not whole. `pos` when none of them is unreadable. The bytes
    // may be a field the walk could not read, or all those a search for the
    // file's end went over (passing its gaps) without finding it: the end
    // may have been in the first gap it met.
    uint64_t PastGap(uint64_t pos, uint64_t length = 1) const;

    bool U8(uint64_t pos, uint8_t& v) { return Has(pos, 1) && View().U8(pos - m_base, v); }
    bool U16(uint64_t pos, uint16_t& v) { return Has(pos, 2) && View().U16(pos - m_base, v); }
    bool U32(uint64_t pos, uint32_t& v) { return Has(pos, 4) && View().U32(pos - m_base, v); }
    bool U64(uint64_t pos, uint64_t& v) { return Has(pos, 8) && View().U64(pos - m_base, v); }
    bool U16BE(uint64_t pos, uint16_t& v) { return Has(pos, 2) && View().U16BE(pos - m_base, v); }
    bool U32BE(uint64_t pos, uint32_t& v) { return Has(pos, 4) && View().U32BE(pos - m_base, v); }
    bool U64BE(uint64_t pos, uint64_t& v) { return Has(pos, 8) && View().U64BE(pos - m_base, v); }
    bool Matches(uint64_t pos, const void* bytes, uint32_t n) {
        return Has(pos, n) && View().Matches(pos - m_base, bytes, n);
    }
    // Copies `n` bytes (at most a few sectors); false when they cannot be read.
    bool Copy(uint64_t pos, void* out, uint32_t n) { return Has(pos, n) && View().Copy(pos - m_base, out, n); }

    // The bytes in memory from `pos` to the end of the window or the next
    // unreadable sector, whichever comes first (after a successful
    // Has(pos, 1)); empty otherwise. For scans over file data.
    plm::ByteView From(uint64_t pos);

    // The bytes from `pos` on, at least `ahead` of them, fewer only where an
    // unreadable sector, the device's end or an AheadLimit comes first
    // (`ahead` at most a few sectors less than a window). Empty when `pos`
    // does not read.
    plm::ByteView Ahead(uint64_t pos, uint32_t ahead);
    // True when the file's readable bytes stop at `pos`: it lies in an
    // unreadable sector or at the device's end, as far as reads have shown.
    bool StopsAt(uint64_t pos) const { return Unreadable(pos) || (m_endKnown && pos >= m_end); }

    // True once a read has shown where the device ends; DeviceEnd() is then
    // the number of the file's bytes that the device holds.
    bool EndKnown() const { return m_endKnown; }
    uint64_t DeviceEnd() const { return m_end; }
    // The length as a finder answers it: never past the device's end, never
    // wrapped to 32 bits. A length beyond everything read so far is checked
    // against the device with one more read.
    uint32_t Clamp(uint64_t length);

    // The finder has confirmed the file's structure up to `bytes` (a record
    // found where the one before it said it would be, an end marker): the
    // deep scan may skip that far, never further. Lengths taken from a
    // header field or estimated are not confirmed.
    void Verified(uint64_t bytes) {
        if (bytes > m_verified) m_verified = bytes;
    }
    uint64_t VerifiedBytes() const { return m_verified; }
    // Of the bytes confirmed, those that no check of the file's own data
    // (a CRC) covers, for the scan to examine (WindowLease::Unchecked):
    // ascending, apart.
    void Unchecked(std::vector<ByteSpan> spans) { m_unchecked = std::move(spans); }
    // And those a check could still prove (WindowLease::TakeLater).
    void CheckLater(std::shared_ptr<LaterCheck> later) {
        if (m_lease) m_lease->m_later = std::move(later);
    }
    // The file was measured by its first record alone: no record after it
    // confirms a file of its own (WindowLease::FirstRecordAlone).
    void FirstRecordAlone() {
        if (m_lease) m_lease->m_firstRecordAlone = true;
    }
    // The file's own end mark ends it where the finder answers
    // (WindowLease::EndMarked).
    void EndMarked() {
        if (m_lease) m_lease->m_endMarked = true;
    }
    // More than the file's structure proves what it confirmed, but what it
    // names Unchecked or leaves for a check later (WindowLease::DataChecked).
    void DataChecked() {
        if (m_lease) m_lease->m_dataChecked = true;
    }

    // How far from the file's first byte the scan that lent this window reads
    // (its range's end; the device's end for a whole device), however far the
    // file may go on: the searches that go on past it cost reads the range
    // does not hold. No limit outside a scan.
    uint64_t ScanReach() const {
        if (!m_lease || m_lease->m_scanEnd == ~uint64_t(0)) return ~uint64_t(0);
        return m_lease->m_scanEnd > m_start ? m_lease->m_scanEnd - m_start : 0;
    }

    // The device offset of the file's byte at `pos`.
    uint64_t DeviceOffset(uint64_t pos) const { return m_start + pos; }
    // What a finder of the scan worked out from the record at device offset
    // `key`, whose other fields say `check` (a device offset too), when it
    // measured a file that begins at or before this one: `value`, a device
    // offset or ~0. Such a record may be met by every file cut before it; the
    // disk's bytes do not change during a scan, and what a window saw from
    // its file's first byte on, one that begins later sees too. Outside a
    // scan nothing is kept.
    bool Recall(uint64_t key, uint64_t check, uint64_t& value) const;
    void Keep(uint64_t key, uint64_t check, uint64_t value);

    // How many of the file's bytes from its start the scan has read: its
    // block in memory from there (0 outside a scan).
    uint64_t ScanHolds() const { return m_lease ? m_lease->m_inMemory.size() : 0; }
    // True when the scan that lent this window will look for an end that
    // cannot end in what it may read ahead (Defer).
    bool MayDefer() const { return m_lease && m_lease->m_mayDefer; }
    void Defer(std::unique_ptr<PendingEnd> pending) {
        if (MayDefer()) m_lease->m_pending = std::move(pending);
    }

    // One step of a walk: keeps the elapsed-time text moving while a long
    // file is walked (at most a few refreshes a second), and notices the
    // scan's cancel request.
    void Step();
    // True once the scan's cancel request has ended the window: nothing
    // more is read or taken. A decode of bytes already in memory asks it
    // between pieces of its input.
    bool Stopped();

    // Reads done so far (for tests and the bench).
    uint32_t Reads() const { return m_reads; }
    // The bytes read from the device from now on (not those taken from what
    // was read lately) at the file's positions from `pos` on: how far ahead
    // of the scan a walk has read.
    void CountReadsFrom(uint64_t pos) {
        m_countFrom = pos;
        m_counted = 0;
    }
    uint64_t CountedReads() const { return m_counted; }

    // While it stands, one of the window's bounds is narrowed to `to` (a
    // position of the file), and the one before stands again after it.
    class BoundLimit {
    public:
        BoundLimit(const BoundLimit&) = delete;
        BoundLimit& operator=(const BoundLimit&) = delete;
        ~BoundLimit() { m_w.*m_bound = m_before; }

    protected:
        BoundLimit(DeviceWindow& w, uint64_t DeviceWindow::*bound, uint64_t to)
            : m_w(w), m_bound(bound), m_before(w.*bound) {
            w.*bound = std::min(to, m_before);
        }

    private:
        DeviceWindow& m_w;
        uint64_t DeviceWindow::*m_bound;
        uint64_t m_before;
    };
    // The window serves a search that looks at nothing past `to`: its reads
    // take in no more than that.
    class LookLimit : public BoundLimit {
    public:
        LookLimit(DeviceWindow& w, uint64_t to) : BoundLimit(w, &DeviceWindow::m_lookTo, to) {}
    };
    // A look ahead (Ahead) asks for nothing past `to`: a search up to the
    // scanned range's end reads no bytes after it for the look-ahead it
    // keeps, only for a field that begins before it.
    class AheadLimit : public BoundLimit {
    public:
        AheadLimit(DeviceWindow& w, uint64_t to) : BoundLimit(w, &DeviceWindow::m_aheadTo, to) {}
    };

private:
    plm::ByteView View() const { return plm::ByteView(m_data, m_valid); }
    // Reads `bytes` at `base` (a multiple of 512) into the work buffer: what
    // the scan or its finders read lately serves (TakeKept), whichever part
    // of the request it covers, and the device is read only for the rest.
    // With `keepFrom` below `base`, where the last read ended, the bytes it
    // read from `keepFrom` on stay before them.
    void Load(uint64_t base, uint32_t bytes, uint64_t keepFrom = ~uint64_t(0));
    // Reads `bytes` at `at`, where the bytes of the load in the buffer end,
    // from the device into `into`. False when the read found the device's end
    // there (`again` when that end lies past where the read stopped, in the
    // request: the load is to be made once more up to it).
    bool ReadDevice(uint64_t at, uint8_t* into, uint32_t bytes, bool& again);
    // Copies into `out` as many of the `n` bytes at `pos` as the scan or the
    // finders of this scan read lately without a byte missing (the file's
    // bytes that the scan lent, its block, the finders' reads), from the
    // first on; returns how many.
    uint32_t TakeKept(uint64_t pos, uint8_t* out, uint32_t n) const;
    // How many of the `n` bytes at `pos` come before one that TakeKept
    // could take.
    uint32_t UntilKept(uint64_t pos, uint32_t n) const;
    // The bytes from `pos` to the end of its sector (at most `n`) when that
    // sector is one of the lent block's that did not read; 0 otherwise.
    uint32_t LentGap(uint64_t pos, uint32_t n) const;
    // Makes the window the run of readable bytes read last that holds the
    // `length` bytes at `pos`; false when they are not all in it.
    bool Settle(uint64_t pos, uint32_t length);
    // Reads one sector at `pos`: 1 read, 0 refused because the device ends
    // before it, -1 failed otherwise (unreadable: inside the device).
    int Probe(uint64_t pos);
    // The device was found to end at or before `refused`: finds the exact
    // end between what is known to lie inside it and there.
    void EndBefore(uint64_t refused);
    void EndAt(uint64_t end);
    // The sector of `unit` bytes at device offset `at` does not read.
    void MarkUnreadable(uint64_t at);
    // The start and the end of the run of unreadable sectors that holds
    // `pos`; pos + 1 and pos when none does.
    uint64_t UnreadableRunStart(uint64_t pos) const;
    uint64_t UnreadableRunEnd(uint64_t pos) const;

    // How much to read for a window at `base`: little where a walk jumps
    // (it wants a header there), more and more while it reads on; and the
    // furthest (from the file's first byte) that a read from `from` may take
    // in more than the walk asked for.
    uint32_t ReadSize(uint64_t base) const;
    uint64_t ReadAheadEnd(uint64_t from) const;

    struct Run {
        uint64_t from, to;  // file positions
    };

    plm::Device& m_device;
    uint64_t m_start;
    uint32_t m_unit = 512;             // the device's sector size: what it reads or fails whole
    std::unique_ptr<uint8_t[]> m_own;
    WindowLease* m_lease = nullptr;
    uint8_t* m_buffer = nullptr;       // the work buffer, own or leased
    // What was read last (or the scan's block lent for the file): the file's
    // bytes from m_loadBase on, read through up to m_loadBytes, with zeros
    // where m_unreadable says.
    const uint8_t* m_loadData = nullptr;
    uint64_t m_loadBase = 0;
    uint32_t m_loadBytes = 0;
    // The window: the run of readable bytes of what was read that the walk
    // is in.
    const uint8_t* m_data = nullptr;
    uint64_t m_base = 0;    // file position of the first byte in the window
    uint32_t m_valid = 0;   // bytes in the window
    uint32_t m_lastRead = 0;
    uint64_t m_verified = 0;
    bool m_endKnown = false;
    uint64_t m_end = 0;
    uint64_t m_readable = 0;  // the end of the furthest bytes known to lie inside the device
    // Unreadable sectors found so far, as runs of file positions: ascending,
    // apart, none past the device's end. Empty on a healthy disk.
    std::vector<Run> m_unreadable;
    uint64_t m_lastTick = 0;
    bool m_ticked = false;
    uint32_t m_reads = 0;
    // The scan's lease whose cancel request this window heeds (borrowed or
    // not: a window a finder opens for another file ends too); null outside
    // a scan.
    WindowLease* m_watch = nullptr;
    std::vector<ByteSpan> m_unchecked;
    bool m_stopped = false;
    uint64_t m_lookTo = ~uint64_t(0);  // LookLimit
    uint64_t m_aheadTo = ~uint64_t(0);  // AheadLimit
    uint64_t m_countFrom = ~uint64_t(0);
    uint64_t m_counted = 0;
};
