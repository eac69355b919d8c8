// Whether a file the deep scan finds inside a carved file's data is that
// file's own: the checks a carved file left for later (LaterCheck: a
// deflated ZIP entry's CRC-32, whose decode costs many times the scan's own
// look, is told only where a file is found inside its data). A check runs on
// a worker (ProofPool), fed the bytes the scan reads on, once per stretch
// (one longer than the finders' kept reads hold behind the scan starts as
// the scan enters it, so that its start need not be read again);
// the file found there waits for the verdict, which is taken only at a point
// the scan sets (well past the carved file, or the scan's end), so that what
// is carved never depends on the threads' timing. A stretch proven the
// carved file's own is passed over as the rest of it is.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/ProofPool.h"
#include "carver/ScanCrcs.h"

class CarvedCover;

class InsideProofs {
public:
    // A stretch of a carved file's data: the id of that file's checks, the
    // stretch's place among them (id 0: none).
    using Stretch = std::pair<uint64_t, size_t>;
    // Of a carved file's checks (by id), each stretch's verdict: 1 proven,
    // -1 not.
    using Verdicts = std::vector<std::pair<uint64_t, std::vector<int8_t>>>;
    // The scan's block in memory.
    struct Block {
        const uint8_t* bytes = nullptr;
        uint64_t at = 0;    // device offset
        uint64_t lent = 0;  // bytes read whole from its start
        uint64_t size = 0;  // bytes, read or not
    };

    // `device` is the scan's (while it is open), `sectorBytes` its sector
    // size once known; a stretch found proven is passed over in `cover`.
    InsideProofs(WindowLease& lease, CarvedCover& cover, const std::unique_ptr<plm::Device>& device,
                 const uint32_t& sectorBytes, const std::atomic<bool>* cancel);

    // Keeps a carved file's check for later (the file at device offset
    // `offset`, scan position `sector`, which covers what it proves from
    // scan position `coverFrom` on).
    void Keep(uint64_t offset, uint64_t sector, uint64_t coverFrom, std::shared_ptr<LaterCheck> later);
    // True when a file found at scan position `sector` lies inside a carved
    // file's data that its check proves that file's own: the check runs the
    // first time a file is found in that stretch, which the scan then passes
    // over. With `awaits`, a stretch not yet checked is not checked now: its
    // check starts on a worker, and *awaits names it (the file waits for
    // its verdict). Without `mayAsk`, a stretch not yet checked whose check
    // decodes stays so, and what lies there is taken for the carved file's
    // (true).
    bool Proven(uint64_t sector, Stretch* awaits = nullptr, bool mayAsk = true);
    // Inside a stretch whose check runs on a worker, a block ends where the
    // stretch does: the scan goes on from there as it would have had the
    // check proved the stretch at once (the blocks after a carved file's
    // skip do not start on the grid), whatever the verdict. Returns the
    // sectors of the block at scan position `pos`, at most `sectors`.
    uint32_t BlockSectors(uint64_t pos, uint32_t sectors) const;
    // The scan read the block at scan position `pos`: inside a carved file
    // whose data a check may yet decode from its start the block is kept
    // for it, so that the check reads nothing twice, and the checks that
    // run are fed what it holds of their stretches (and what they lack
    // before it). A check of a stretch too long for what is kept starts as
    // the block enters it; one that no file asked for ends once the scan
    // has left its stretch.
    void BlockRead(uint64_t pos, const Block& block);
    // While a file's end waits for the scan (an archive whose directory the
    // scan may meet only past an entry's data), what the scan reads is
    // summed by pieces (ScanCrcs), from the block in memory on: a stored
    // entry's check asked once the scan has passed the entry takes its
    // bytes' CRC-32 from the sums, and the disk is read once.
    void SumBlock();
    // At the point the scan set for them (past the carved file's last
    // stretch, or the scan's end with `all`), the verdicts of the checks
    // that ran on the workers, added to *decided. False when a cancel cut
    // the wait.
    bool TakeVerdicts(uint64_t pos, bool all, Verdicts* decided);
    // The checks of files the scan has passed, whose verdicts were taken,
    // are dropped; the sums too, once no check is kept and no file's end
    // waits (`pending`).
    void Behind(uint64_t pos, bool pending);

private:
    struct Later {
        uint64_t offset, sector, coverFrom, end;  // end: scan position past its last stretch
        std::shared_ptr<LaterCheck> check;
        // Of each stretch: 0 not asked yet, 1 proven, -1 not, 2 asked of a
        // worker (its verdict still to be taken), 3 started on a worker as
        // the scan entered it, not asked yet.
        std::vector<int8_t> proven;
        uint64_t id = 0;
        std::vector<size_t> asked;  // stretches asked of a worker whose verdict is still to be taken
        std::vector<size_t> longer;  // stretches too long for what the scan keeps
    };
    // A check running on a worker, and how far it was fed (device offsets).
    struct Asked {
        uint64_t laterId;
        size_t k;
        uint64_t fed, to;
        std::shared_ptr<ProofPool::Job> job;
        bool gap = false;
        bool sums = false;  // a check that only sums its bytes: fed the scan's sums where they hold
    };
    // Feeds one check its stretch's bytes up to device offset `to`: from the
    // block in memory, or what the scan or its finders kept, or the device;
    // one that only sums them, by what the scan summed where it did.
    void Feed(Asked& a, uint64_t to);
    // Starts the check of stretch `k` of `l` on a worker, fed what the scan
    // has read of it. False when it cannot be had.
    bool Start(Later& l, size_t k);
    // The check started as the scan entered stretch `k` of `l`, which no
    // file asked for, is ended where it stands: the stretch is as if never
    // asked.
    void EndUnasked(Later& l, size_t k);

    WindowLease& m_lease;
    CarvedCover& m_cover;
    const std::unique_ptr<plm::Device>& m_device;
    const uint32_t& m_sectorBytes;
    const std::atomic<bool>* m_cancel;
    std::vector<Later> m_laters;
    uint64_t m_lastLaterId = 0;
    ProofPool m_pool;
    std::vector<Asked> m_asked;
    std::vector<uint8_t> m_proofBytes;  // what a check lacks before the block, read for it
    Block m_block;
    ScanCrcs m_sums;
};
