#include "carver/DeepScanThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "carver/CarvedCover.h"
#include "carver/DeepFileType.h"
#include "carver/DeepScanTree.h"
#include "carver/DeviceWindow.h"
#include "carver/IdentifyFileType.h"
#include "carver/InsideProofs.h"
#include "carver/LengthFinders.h"
#include "common/Fault.h"
#include "engine/FatalExits.h"
#include "engine/ProgressClock.h"
#include "engine/ThreadParams.h"
#include "platform/Crc32.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// Sector positions are kept in 64 bits and turned into byte offsets by
// × 512; a range is cut where that product would no longer fit.
constexpr uint64_t kMaxSectorNumber = (~uint64_t(0) / kSectorBytes) - 1;

// The device's own sector size: a damaged area is read again sector by
// sector in it. 512 when the device does not say.
uint32_t DeviceSectorBytes(plm::Device& device) {
    uint8_t out[24] = {};  // DISK_GEOMETRY: cylinders, media type, tracks, sectors, bytes per sector
    uint32_t got = 0;
    constexpr uint32_t kGetDriveGeometry = 0x00070000;
    if (!device.IoControl(kGetDriveGeometry, nullptr, 0, out, sizeof out, &got) || got < sizeof out)
        return kSectorBytes;
    const uint32_t bytes = plm::ByteView(out, sizeof out).u32(20);
    // Whole multiples of 512 up to 64 KiB; anything else is not believed.
    return bytes >= kSectorBytes && bytes <= 65536 && bytes % kSectorBytes == 0 ? bytes : kSectorBytes;
}

template <class T>
void Put(std::atomic<T>* target, T value) {
    if (target) *target = value;
}
template <class T>
void Add(std::atomic<T>* target, T value) {
    if (target) *target += value;
}

class DeepScan {
public:
    explicit DeepScan(DeepScanParams* p) : m_p(p) {}
    unsigned Run();

private:
    bool Cancelled();
    // A node that could not be allocated ends the scan as a cancel does:
    // what was filed stays, and the user is told why the scan stopped.
    void OutOfMemory();
    bool SetUpTree();
    void ScanBlocks();
    // Examines sectors `from` to `to` - 1 of the block at `pos` (all read);
    // returns the first sector after every file carved there, at least `next`.
    uint64_t ExamineRun(uint64_t pos, uint32_t from, uint32_t to, uint64_t limit, uint64_t next);
    // The file's length, and in *verified how far its structure was
    // confirmed (what the scan may skip); in *pending the search its finder
    // left pending for the scan to look for, if any.
    uint32_t MeasureFile(const DeepTypeInfo& type, const uint8_t* sector, uint64_t offset, plm::ByteView inMemory,
                         uint64_t* verified, std::unique_ptr<PendingEnd>* pending, std::vector<ByteSpan>* unchecked,
                         std::shared_ptr<LaterCheck>* later);
    // At the point the scan set for them (InsideProofs::TakeVerdicts), the
    // verdicts of the checks that ran on the workers: a file that waited for
    // one is dropped where its stretch proved the carved file's own, and
    // carved otherwise, as it would have been at once. False when a cancel
    // cut the wait.
    bool DecideProofs(uint64_t pos, bool all);
    // A file that waited for a verdict is one of its own: carved as it
    // would have been at once (its end looked for if pending, what it
    // covers passed over, and what was found there dropped).
    void ActivateWaiting(size_t j);
    // Files a carved file; `shown` when the count the progress dialog shows
    // took it in already, as it waited; `cut` when a cancel ended its
    // measuring.
    bool FileCarved(DeepFileType type, uint64_t offset, uint64_t length, bool shown = false, bool cut = false);
    // A file whose end the cancel kept the scan from finding is filed at
    // what was proven of it, marked so that the writer never counts it
    // whole: its bytes may go on past that.
    void MarkCutShort(DeepFileType type, int number);
    void FinishTree();
    // While the ends still pending are looked for past the range, the
    // progress shown counts the sectors that look may read in its total
    // and those it has read in the sectors done, so that it moves as the
    // look reads and stays short of its end until the look is over.
    void ShowFinalLook();
    // The look is over (or cancelled): the total shown is the range's again.
    void EndFinalLook();

    // A carved file waits to be filed while a file before it has its end
    // pending: what proves to lie inside that file is not filed, as the scan
    // would have skipped it, and files keep their numbers in the order of
    // the device.
    struct Waiting {
        DeepFileType type;
        uint64_t offset;       // device offset
        uint64_t length;       // so far, for a file whose end is pending
        uint64_t room;         // the most the range leaves it
        uint64_t sector;       // scan position of its first sector
        uint64_t blockEnd;     // scan position where the block it was found in ends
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
    };
    // Files the scan finds while an end is pending.
    bool Carve(DeepFileType type, uint64_t offset, uint64_t length, uint64_t room, uint64_t sector, uint64_t blockEnd,
               std::unique_ptr<PendingEnd> pending, bool cut);
    // Looks at the bytes from where the last look ended up to device offset
    // `to` (the end of the block in memory at `blockAt`, `blockBytes`
    // long) for the records that may end a pending file, and gives up the
    // ends that lie past their cap there (all with `final`). Returns the
    // scan position that the files whose ends were found let the scan skip
    // to (0: none).
    uint64_t LookForPendingEnds(uint64_t blockAt, uint64_t blockBytes, bool final,
                                const plm::DeviceReadReport* blockRead = nullptr);
    // Feeds a pending file what the scan looked at, from where it has
    // looked up to device offset `upTo` (`bytes` from device offset `first`).
    void FeedPending(Waiting& f, uint64_t upTo, uint64_t first, const std::vector<uint8_t>& bytes);
    // A pending file's end is known: what was found inside it is dropped.
    // Returns where the scan may skip to after it.
    uint64_t PendingEndKnown(size_t k);
    // The scan's bytes at device offset `at`: from the block in memory, the
    // last bytes looked at, the finders' reads, or the device. The sectors
    // among them that did not read are noted in m_lookGaps.
    void ScanBytes(uint64_t at, uint8_t* out, size_t n, uint64_t blockAt, uint64_t blockBytes,
                   const plm::DeviceReadReport* blockRead);
    void NoteGap(uint64_t at);
    // Files what waits, up to the first file whose end is still pending;
    // everything with `all` (the guess stands for a pending end). False
    // when a node could not be allocated.
    bool FileWaiting(bool all);

    std::deque<Waiting> m_waiting;
    size_t m_pending = 0;     // pending ends among them
    uint64_t m_lookedTo = 0;  // device offset up to which the scan looked for their ends
    // The last bytes looked at, for the fields of a record that began there.
    static constexpr size_t kLookBack = 64;
    uint8_t m_lookTail[kLookBack] = {};
    uint64_t m_lookTailAt = ~uint64_t(0) - kLookBack;
    std::vector<uint8_t> m_lookBytes;  // what one look reads, kept for the next
    // Device offsets of the sectors (m_deviceSectorBytes long) among the
    // bytes looked at lately that did not read: ascending.
    std::vector<uint64_t> m_lookGaps;
    // The CRC-32 of the bytes of the current look last fed to a pending file.
    struct {
        uint64_t from, to;
        uint32_t crc;
    } m_fedCrc = {~uint64_t(0), 0, 0};

    DeepScanParams* m_p;
    std::unique_ptr<plm::Device> m_device;
    WindowLease m_lease;
    uint32_t m_deviceSectorBytes = kSectorBytes;
    // The sectors inside carved files, which the scan does not examine.
    CarvedCover m_cover;
    // Whether what the scan finds inside a carved file's data is its own.
    InsideProofs m_inside{m_lease, m_cover, m_device, m_deviceSectorBytes, &g_bCancelRequest};
    bool m_stopped = false;  // cancelled, or out of memory
    DeepScanNode* m_root = nullptr;
    uint8_t* m_buffer = nullptr;
    uint64_t m_first = 0;
    uint64_t m_count = 0;
    uint64_t m_done = 0;  // the progress shown, in sectors of the range
    uint64_t m_lookShown = 0;  // sectors past the range counted in the total shown
    int64_t m_rate = 0;
    int m_numbers[kDeepLastType + 1] = {};
};

// The cancel request is honoured wherever the scan tests it, and ends any
// look a finder is making (its windows end where they stand: WindowLease::
// WatchCancel): the request and the running flag are cleared and the device
// is closed; the tree keeps what was filed so far, and what waited to be
// filed behind a pending end (at its guess: what its finder measured if the
// end is never found), filed before the window may read the tree. What a
// look that the request cut short answered is not believed, and a file
// whose end it left unknown is marked cut short.
bool DeepScan::Cancelled() {
    if (m_stopped) return true;
    if (!g_bCancelRequest.load(std::memory_order_relaxed) && !m_lease.Cut()) return false;
    g_bCancelRequest = false;
    m_device.reset();
    m_stopped = true;
    EndFinalLook();
    if (!m_waiting.empty() && !FileWaiting(true)) ReportNotEnoughMemory();
    Put(m_p->pbRunning, false);
    return true;
}

void DeepScan::OutOfMemory() {
    for (const Waiting& f : m_waiting)
        if (!f.dropped && !f.awaits.first) g_qwCarvedFileCount -= 1;
    m_waiting.clear();
    m_pending = 0;
    m_device.reset();
    m_stopped = true;
    ReportNotEnoughMemory();
    Put(m_p->pbRunning, false);
}

bool DeepScan::SetUpTree() {
    DeepScanNode* holder = m_p->pHolder;
    if (!holder) return false;
    m_root = MakeDeepRootFolder();
    if (!m_root) return false;
    m_root->pParent = holder;
    holder->pChild = m_root;
    DeepScanNode* last = nullptr;
    for (int t = 0; t < kDeepTypeSwitches; ++t) {
        if (m_p->anTypeEnabled[t] != 1) continue;
        DeepScanNode* folder = MakeDeepTypeFolder(t);
        if (!folder) return false;
        folder->pParent = m_root;
        folder->pPrev = last;
        if (last) last->pNext = folder;
        else m_root->pChild = folder;
        last = folder;
    }
    for (int32_t* slot : m_p->apnTypeFound)
        if (slot) *slot = 0;
    return true;
}

unsigned DeepScan::Run() {
    g_strPhaseText = " \t  Deep scanning";
    g_qwCarvedFileCount = 0;
    m_buffer = g_pIoBuffer;
    if (!m_buffer) {
        // Without the shared buffer there is nothing to scan with; the
        // waiting window must still learn that the scan is over.
        Put(m_p->pbFailed, true);
        Put(m_p->pbRunning, false);
        return 0;
    }
    std::memset(m_buffer, 0, DEEPSCAN_BLOCK_BYTES);
    g_bWorkerStopped = false;
    StartPhaseClock(&m_rate);
    if (Cancelled()) return 0;
    if (!m_lease.Allocated()) {
        OutOfMemory();
        return 0;
    }
    m_lease.WatchCancel(&g_bCancelRequest);
    if (!SetUpTree()) {
        if (m_root) {
            OutOfMemory();  // the root stands: the window shows it
        } else {
            Put(m_p->pbFailed, true);
            Put(m_p->pbRunning, false);
        }
        return 0;
    }
    g_strElapsedCaption = "Elapsed Time: 正在计算...";
    g_strRemainingCaption = "Time Remaining: 正在计算...";
    g_strElapsed = "正在计算...";
    g_strRemaining = "正在计算...";

    m_device = plm::Device::Open(m_p->szDevicePath, plm::DeviceAccess::Read);
    if (!m_device) {
        Put(m_p->pbFailed, true);
        Put(m_p->pbRunning, false);
        ReportFault(EngineBoxFault("Open device failed.", "Error"));
        return 0;
    }

    m_deviceSectorBytes = DeviceSectorBytes(*m_device);
    m_first = m_p->qwFirstSector;
    m_count = m_first >= kMaxSectorNumber ? 0 : std::min(m_p->qwSectorCount, kMaxSectorNumber - m_first);
    ScanBlocks();
    if (m_stopped) return 0;  // cancelled, or out of memory
    if (!DecideProofs(~uint64_t(0), true)) {
        Cancelled();
        return 0;
    }
    if (m_stopped) return 0;
    // Ends still pending are looked for up to their cap or the device's end.
    ShowFinalLook();
    LookForPendingEnds(0, 0, true);
    m_lease.WatchReach(nullptr);
    EndFinalLook();
    if (Cancelled()) return 0;
    Put(m_p->pqwDone, m_count);
    m_device.reset();
    if (!FileWaiting(true)) {
        OutOfMemory();
        return 0;
    }
    FinishTree();
    return 0;
}

void DeepScan::ScanBlocks() {
    uint64_t pos = 0;  // sectors from the first sector of the range
    for (;;) {
        if (Cancelled()) return;
        if (!DecideProofs(pos, false)) {
            Cancelled();
            return;
        }
        if (m_stopped) return;
        pos = m_cover.PastCovered(pos);
        m_cover.Behind(pos);
        m_inside.Behind(pos);
        if (pos >= m_count) break;
        const uint64_t blockSector = m_first + pos;
        // The last block of the range is read only as far as the range goes.
        uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(DEEPSCAN_BLOCK_SECTORS, m_count - pos));
        sectors = m_inside.BlockSectors(pos, sectors);
        // A read that fails elsewhere than at the device's end (a damaged
        // area) is read again one device sector at a time: it costs only the
        // sectors that cannot be read. A read that comes back short, or one
        // refused at the position because the device has ended there, marks
        // the device's end.
        bool deviceEnds = false;
        plm::DeviceReadRules rules;
        rules.unit = m_deviceSectorBytes;
        rules.passes = plm::ReadPasses::WholeThenAll;
        rules.unread = plm::UnreadSectors::Skipped;
        rules.beforeRetry = [&deviceEnds](uint32_t error) {
            deviceEnds = error == 0 || error == plm::kErrSectorNotFound || error == plm::kErrHandleEof;
            return !deviceEnds;
        };
        const uint64_t blockBytes = uint64_t(sectors) * kSectorBytes;
        m_lease.Lend(0, plm::ByteView());
        // What the finders read of the block lately is taken (all of it when
        // a search read ahead; the pieces around an archive's records that
        // its walk read), and only the rest read.
        const plm::DeviceReadReport read =
            m_lease.ReadKept(*m_device, blockSector * kSectorBytes, m_buffer, blockBytes, rules, kSectorBytes);

        // What a finder reads of the block, whichever file it measures
        // (one that began blocks before, whose end the scan looked for), is
        // taken from it: up to its first unreadable sector.
        uint64_t lent = read.through;
        if (!read.unread.empty())
            lent = std::min(lent, read.unread.front() > read.offset ? read.unread.front() - read.offset : 0);
        m_lease.Lend(blockSector * kSectorBytes, plm::ByteView(m_buffer, static_cast<size_t>(lent)));
        m_inside.BlockRead(pos, {m_buffer, blockSector * kSectorBytes, lent, blockBytes});

        TickPhaseClock(&m_rate);
        m_done = pos;
        Put(m_p->pqwDone, pos);

        if (m_pending) {
            const uint64_t skipTo = LookForPendingEnds(blockSector * kSectorBytes, read.through, false, &read);
            if (Cancelled()) return;
            if (!FileWaiting(false)) {
                OutOfMemory();
                return;
            }
            if (skipTo > pos) {
                // A file whose end was found reaches past this block's
                // start: the scan goes on after it, as it would have had the
                // end been found at once.
                pos = skipTo;
                continue;
            }
        }

        uint64_t next = pos + sectors;
        if (read.Whole() || deviceEnds) {
            // Only the whole sectors that the read delivered are examined.
            const uint32_t valid = static_cast<uint32_t>(std::min<uint64_t>(read.bytes / kSectorBytes, sectors));
            next = ExamineRun(pos, 0, valid, deviceEnds ? pos + valid : m_count, next);
        } else {
            // Every readable run of the block is examined on its own; nothing
            // of an unreadable sector (zeros in the buffer) is taken for data.
            for (uint32_t i = 0; i < sectors && !m_stopped;) {
                if (!read.Holds(uint64_t(i) * kSectorBytes, kSectorBytes)) {
                    ++i;
                    continue;
                }
                uint32_t j = i;
                while (j < sectors && read.Holds(uint64_t(j) * kSectorBytes, kSectorBytes)) ++j;
                next = ExamineRun(pos, i, j, m_count, next);
                i = j;
            }
        }
        if (m_stopped) return;  // cancelled, or out of memory
        pos = next;
        if (deviceEnds) break;
    }
    // With ends still pending, the look for them past the range is the
    // scan's last work.
    if (!m_pending) Put(m_p->pqwDone, m_count);
}

uint64_t DeepScan::ExamineRun(uint64_t pos, uint32_t from, uint32_t to, uint64_t limit, uint64_t next) {
    const size_t runEnd = size_t(to) * kSectorBytes;
    for (uint32_t i = from; i < to; ++i) {
        if (Cancelled()) return next;
        if (m_cover.CoveredAt(pos + i)) continue;
        const uint8_t* sector = m_buffer + size_t(i) * kSectorBytes;
        const uint64_t offset = (m_first + pos + i) * kSectorBytes;
        // What the scan holds from this sector on: no test and no finder
        // reads past it from memory.
        const plm::ByteView inMemory(sector, runEnd - size_t(i) * kSectorBytes);
        int type = kDeepNone;
        IdentifyFileType(inMemory, &type, m_p->szDevicePath, offset);
        // A test that read the device may have been cut short.
        if (m_lease.Cut() && Cancelled()) return next;
        if (type < kDeepFirstType || type > kDeepLastType || m_p->anTypeEnabled[type] != 1) continue;
        uint64_t verified = 0;
        std::unique_ptr<PendingEnd> pending;
        std::vector<ByteSpan> unchecked;
        std::shared_ptr<LaterCheck> later;
        const uint32_t found =
            MeasureFile(*DeepType(type), sector, offset, inMemory, &verified, &pending, &unchecked, &later);
        const bool cut = m_lease.Cut();
        if (found == 0) continue;
        // A length read from a header can reach past the end of what the
        // device holds: the file ends where the scanned range (or the device)
        // does.
        const uint64_t room = (limit - (pos + i)) * kSectorBytes;
        const uint64_t length = std::min<uint64_t>(found, room);
        // Shorter than the header its type was told by, it is not that
        // file (a header field read from other data, a walk that found no
        // structure): nothing is filed, nothing skipped.
        if (length < DeepType(type)->headerBytes) continue;
        InsideProofs::Stretch awaits = {0, 0};
        if (m_inside.Proven(pos + i, &awaits)) continue;
        if (awaits.first) {
            // Inside data whose check runs on a worker: it waits for the
            // verdict, and until then covers nothing.
            Waiting w{static_cast<DeepFileType>(type), offset, length, room, pos + i, pos + DEEPSCAN_BLOCK_SECTORS,
                      nullptr};
            w.awaits = awaits;
            w.verified = verified;
            w.unchecked = std::move(unchecked);
            w.later = std::move(later);
            w.dormant = std::move(pending);
            m_waiting.push_back(std::move(w));
            continue;
        }
        if (!Carve(static_cast<DeepFileType>(type), offset, length, room, pos + i, pos + DEEPSCAN_BLOCK_SECTORS,
                   std::move(pending), cut)) {
            OutOfMemory();
            return next;
        }
        // The sectors of the file beyond this block are not examined, as far
        // as its finder confirmed its structure: a length taken from a
        // header field or estimated (a damaged or stray header, a picture
        // measured by its pixels) must not hide the files after it; nor
        // must data that only the structure around it spans.
        next = std::max(next, m_cover.Cover(pos + i, pos + DEEPSCAN_BLOCK_SECTORS, std::min(length, verified),
                                            CarvedCover::Uncovered(std::move(unchecked), later.get())));
        m_inside.Keep(offset, pos + i, pos + DEEPSCAN_BLOCK_SECTORS, std::move(later));
    }
    return next;
}

uint32_t DeepScan::MeasureFile(const DeepTypeInfo& type, const uint8_t* sector, uint64_t offset,
                               plm::ByteView inMemory, uint64_t* verified, std::unique_ptr<PendingEnd>* pending,
                               std::vector<ByteSpan>* unchecked, std::shared_ptr<LaterCheck>* later) {
    uint32_t length = 0;
    *verified = 0;
    switch (type.kind) {
    case FinderKind::Fixed: length = type.fixedLength; break;
    case FinderKind::Sector:
        if (type.sectorFinder) type.sectorFinder(plm::ByteView(sector, kSectorBytes), &length);
        break;
    case FinderKind::Device:
        if (type.deviceFinder) {
            m_lease.Offer(m_device.get(), offset, inMemory, m_deviceSectorBytes, true);
            type.deviceFinder(*m_device, offset, &length);
            *verified = m_lease.Verified();
            *unchecked = m_lease.Unchecked();
            *later = m_lease.TakeLater();
            *pending = m_lease.TakePending();
            m_lease.Offer(nullptr, 0, plm::ByteView());
            if (m_lease.Cut()) {
                // The cancel request cut its walk short: the length it
                // answered may rest on bytes it never got. The file is
                // filed with what the walk proved before (a file the
                // progress dialog did not count yet), nothing more.
                pending->reset();
                length = static_cast<uint32_t>(std::min<uint64_t>(*verified, 0xFFFFFFFFu));
            }
        }
        break;
    }
    return length;
}

bool DeepScan::FileCarved(DeepFileType type, uint64_t offset, uint64_t length, bool shown, bool cut) {
    const DeepTypeInfo& info = *DeepType(type);
    const int number = m_numbers[type];
    const std::string name = DeepFileName(type, number);
    if (!AddDeepFoundFile(m_root, type, offset, length, number, info.ext, name.c_str())) return false;
    if (cut) MarkCutShort(type, number);
    if (!shown) g_qwCarvedFileCount += 1;
    m_numbers[type] = number + 1;
    Add(m_p->pqwFound, uint64_t(1));
    return true;
}

void DeepScan::MarkCutShort(DeepFileType type, int number) {
    // A file enters at the head of a folder of its type.
    for (DeepScanNode* folder = m_root->pChild; folder; folder = folder->pNext)
        if (folder->dwType == static_cast<uint32_t>(type) && folder->pChild && folder->pChild->nNumber == number)
            folder->pChild->bCutShort = 1;
}

bool DeepScan::Carve(DeepFileType type, uint64_t offset, uint64_t length, uint64_t room, uint64_t sector,
                     uint64_t blockEnd, std::unique_ptr<PendingEnd> pending, bool cut) {
    if (!pending && m_waiting.empty()) return FileCarved(type, offset, length, false, cut);
    if (pending) {
        // The scan looks for its end from where its finder stopped looking.
        const uint64_t looked = offset + pending->LookedTo();
        m_lookedTo = m_pending ? std::min(m_lookedTo, looked) : looked;
        ++m_pending;
    }
    m_waiting.push_back({type, offset, length, room, sector, blockEnd, std::move(pending)});
    m_waiting.back().cut = cut;
    // The user sees the count grow as files are found, also while they
    // wait to be filed.
    g_qwCarvedFileCount += 1;
    return true;
}

uint64_t DeepScan::PendingEndKnown(size_t k) {
    Waiting& f = m_waiting[k];
    f.length = std::min<uint64_t>(f.pending->Length(), f.room);
    const uint64_t skip = std::min(f.length, f.pending->Verified());
    std::vector<CarvedCover::Span> covered;
    std::shared_ptr<LaterCheck> later = f.pending->Later();
    const std::vector<ByteSpan> uncovered = CarvedCover::Uncovered(f.pending->Unchecked(), later.get());
    const uint64_t end = m_cover.Cover(f.sector, f.blockEnd, skip, uncovered, &covered);
    m_inside.Keep(f.offset, f.sector, f.blockEnd, std::move(later));
    f.pending.reset();
    --m_pending;
    // The sectors past its block that the scan would have skipped: what was
    // found there lies inside it.
    auto inCovered = [&covered](uint64_t sector) {
        for (const auto& [from, to] : covered)
            if (sector >= from && sector < to) return true;
        return false;
    };
    for (size_t j = k + 1; j < m_waiting.size(); ++j) {
        Waiting& inside = m_waiting[j];
        if (inside.dropped || inside.sector < f.blockEnd) continue;
        if (!inCovered(inside.sector) && !m_inside.Proven(inside.sector)) continue;
        inside.dropped = true;
        if (!inside.awaits.first) g_qwCarvedFileCount -= 1;
        if (inside.pending) {
            inside.pending.reset();
            --m_pending;
        }
    }
    return end;
}

bool DeepScan::DecideProofs(uint64_t pos, bool all) {
    InsideProofs::Verdicts decided;
    if (!m_inside.TakeVerdicts(pos, all, &decided)) return false;
    if (decided.empty()) return true;
    // The files that waited for them, in the order found.
    for (const auto& [id, proven] : decided)
        for (size_t j = 0; j < m_waiting.size(); ++j) {
            Waiting& f = m_waiting[j];
            if (f.dropped || f.awaits.first != id) continue;
            const size_t k = f.awaits.second;
            f.awaits = {0, 0};
            if (k < proven.size() && proven[k] == 1) f.dropped = true;
            else ActivateWaiting(j);
        }
    if (!FileWaiting(false)) OutOfMemory();
    return true;
}

void DeepScan::ActivateWaiting(size_t j) {
    Waiting& f = m_waiting[j];
    g_qwCarvedFileCount += 1;
    if (f.dormant) {
        // Its end is looked for from where its finder stopped looking.
        const uint64_t looked = f.offset + f.dormant->LookedTo();
        m_lookedTo = m_pending ? std::min(m_lookedTo, looked) : looked;
        ++m_pending;
        f.pending = std::move(f.dormant);
    }
    std::vector<CarvedCover::Span> covered;
    m_cover.Cover(f.sector, f.blockEnd, std::min(f.length, f.verified),
                  CarvedCover::Uncovered(std::move(f.unchecked), f.later.get()), &covered);
    m_inside.Keep(f.offset, f.sector, f.blockEnd, std::move(f.later));
    // What the scan found meanwhile where it covers: it would have passed
    // over it.
    for (size_t i = j + 1; i < m_waiting.size(); ++i) {
        Waiting& inside = m_waiting[i];
        if (inside.dropped || inside.sector < f.blockEnd) continue;
        if (std::none_of(covered.begin(), covered.end(),
                         [&inside](const auto& c) { return inside.sector >= c.first && inside.sector < c.second; }))
            continue;
        inside.dropped = true;
        if (!inside.awaits.first) g_qwCarvedFileCount -= 1;
        if (inside.pending) {
            inside.pending.reset();
            --m_pending;
        }
    }
}

void DeepScan::NoteGap(uint64_t at) {
    const auto it = std::lower_bound(m_lookGaps.begin(), m_lookGaps.end(), at);
    if (it == m_lookGaps.end() || *it != at) m_lookGaps.insert(it, at);
}

void DeepScan::ScanBytes(uint64_t at, uint8_t* out, size_t n, uint64_t blockAt, uint64_t blockBytes,
                         const plm::DeviceReadReport* blockRead) {
    // The bytes left from `at` up to `bound`, at most n of them (sizes are
    // worked out in 64 bits: a skip may pass gigabytes).
    auto upTo = [&n, &at](uint64_t bound) { return static_cast<size_t>(std::min<uint64_t>(n, bound - at)); };
    while (n > 0) {
        size_t take = n;
        if (at >= m_lookTailAt && at < m_lookTailAt + kLookBack) {
            take = upTo(m_lookTailAt + kLookBack);
            std::memcpy(out, m_lookTail + (at - m_lookTailAt), take);
        } else if (at >= blockAt && at < blockAt + blockBytes) {
            take = upTo(blockAt + blockBytes);
            std::memcpy(out, m_buffer + (at - blockAt), take);
            if (blockRead)
                for (uint64_t gap : blockRead->unread)
                    if (gap + m_deviceSectorBytes > at && gap < at + take) NoteGap(gap);
        } else {
            // Passed over by a skip after a carved file: its finder read
            // most of it lately, and only what it did not read is read.
            if (at < blockAt) take = upTo(blockAt);
            plm::DeviceReadRules rules;
            rules.unit = m_deviceSectorBytes;
            rules.passes = plm::ReadPasses::WholeThenRest;
            rules.unread = plm::UnreadSectors::Skipped;
            const plm::DeviceReadReport r = m_lease.ReadKept(*m_device, at, out, take, rules, 1);
            for (uint64_t bad : r.unread) NoteGap(bad);
            // What lies past where the device ended is no byte of it.
            for (uint64_t bad = (at + r.through) / m_deviceSectorBytes * m_deviceSectorBytes; bad < at + take;
                 bad += m_deviceSectorBytes)
                NoteGap(bad);
        }
        at += take;
        out += take;
        n -= take;
    }
}

void DeepScan::FeedPending(Waiting& f, uint64_t upTo, uint64_t first, const std::vector<uint8_t>& bytes) {
    uint64_t at = f.offset + f.pending->LookedTo();
    if (at >= upTo) return;
    const bool crc = f.pending->ChecksBytes();
    auto feed = [&](uint64_t to, bool read) {
        if (to <= at) return;
        const uint8_t* p = read ? bytes.data() + (at - first) : nullptr;
        // Pending files fed the same bytes share their CRC.
        if (p && crc && (m_fedCrc.from != at || m_fedCrc.to != to)) {
            m_fedCrc = {at, to, plm::Crc32(p, static_cast<size_t>(to - at))};
        }
        f.pending->Feed(at - f.offset, p, to - at, p && crc ? m_fedCrc.crc : 0);
        at = to;
    };
    // Bytes it had not looked at that this look does not hold either.
    if (at < first) feed(first, false);
    for (const uint64_t gap : m_lookGaps) {
        if (gap + m_deviceSectorBytes <= at) continue;
        if (gap >= upTo) break;
        feed(gap, true);
        feed(std::min(gap + m_deviceSectorBytes, upTo), false);
    }
    feed(upTo, true);
}

uint64_t DeepScan::LookForPendingEnds(uint64_t blockAt, uint64_t blockBytes, bool final,
                                      const plm::DeviceReadReport* blockRead) {
    uint64_t skipTo = 0;
    // The fields a record's signature is told by lie up to this far before
    // it (a descriptor without its signature) and after it.
    constexpr uint64_t kBefore = 24, kAfter = 24;
    const uint64_t to = final ? m_lookedTo : blockAt + blockBytes;
    // The pending files among those waiting (their places in the queue do
    // not change during a look: it is emptied only after), and nothing
    // before where every one of them has looked already.
    std::vector<size_t> pendings;
    uint64_t looked = ~uint64_t(0);
    for (size_t k = 0; k < m_waiting.size(); ++k) {
        const Waiting& f = m_waiting[k];
        if (!f.pending || f.dropped) continue;
        pendings.push_back(k);
        looked = std::min(looked, f.offset + f.pending->LookedTo());
    }
    if (looked != ~uint64_t(0)) m_lookedTo = std::max(m_lookedTo, looked);
    std::vector<uint8_t>& bytes = m_lookBytes;
    for (uint64_t from = m_lookedTo; m_pending && from + kAfter < to;) {
        // A look that runs far (over a file the scan skipped) heeds a cancel
        // between its reads.
        if (g_bCancelRequest.load(std::memory_order_relaxed)) return skipTo;
        const uint64_t end = std::min<uint64_t>(to - kAfter, from + (256 << 10));
        const uint64_t first = from >= kBefore ? from - kBefore : 0;
        bytes.resize(static_cast<size_t>(end + kAfter - first));
        const uint64_t keepGapsFrom = first >= m_deviceSectorBytes ? first - m_deviceSectorBytes : 0;
        m_lookGaps.erase(m_lookGaps.begin(), std::lower_bound(m_lookGaps.begin(), m_lookGaps.end(), keepGapsFrom));
        ScanBytes(first, bytes.data(), bytes.size(), blockAt, blockBytes, blockRead);
        m_fedCrc.from = ~uint64_t(0);
        const plm::ByteView v(bytes.data(), bytes.size());
        for (uint64_t x = from; x < end && m_pending;) {
            const uint8_t* hit = FindByte(bytes.data() + (x - first), static_cast<size_t>(end - x), 'P');
            if (!hit) break;
            x = first + static_cast<uint64_t>(hit - bytes.data());
            const uint64_t i = x - first;
            const uint8_t k1 = v.u8(i + 2), k2 = v.u8(i + 3);
            const bool descriptor = k1 == 7 && k2 == 8, record = (k1 == 3 && k2 == 4) || (k1 == 1 && k2 == 2);
            const bool endRecord = k1 == 5 && k2 == 6;
            if (v.u8(i + 1) != 'K' || !(descriptor || record || endRecord)) {
                ++x;
                continue;
            }
            // Where the entry whose descriptor this is (or ends right
            // before this record) began its data, by its sizes of 32 or
            // 64 bits.
            uint64_t data[2] = {~uint64_t(0), ~uint64_t(0)};
            auto from32 = [&](uint64_t descriptorAt, uint64_t sizeAt) {
                const uint64_t size = v.u32(sizeAt - first);
                return size <= descriptorAt ? descriptorAt - size : ~uint64_t(0);
            };
            auto from64 = [&](uint64_t descriptorAt, uint64_t sizeAt) {
                const uint64_t size = v.u64(sizeAt - first);
                return size <= descriptorAt ? descriptorAt - size : ~uint64_t(0);
            };
            if (descriptor) {
                data[0] = from32(x, x + 8);
                data[1] = from64(x, x + 8);
            } else if (record && i >= 20) {
                data[0] = from32(x - 12, x - 8);
                data[1] = from64(x - 20, x - 16);
            }
            for (const size_t k : pendings) {
                Waiting& f = m_waiting[k];
                if (!f.pending || f.dropped || x < f.offset + f.pending->LookedTo()) continue;
                FeedPending(f, x, first, bytes);
                const uint64_t waits = f.offset + f.pending->WaitsFor();
                if (!endRecord && data[0] != waits && data[1] != waits) continue;
                m_lease.Offer(m_device.get(), f.offset, plm::ByteView(), m_deviceSectorBytes);
                const bool known = f.pending->LookAt(*m_device, f.offset, x - f.offset);
                m_lease.Offer(nullptr, 0, plm::ByteView());
                if (m_lease.Cut()) return skipTo;
                if (known) {
                    skipTo = std::max(skipTo, PendingEndKnown(k));
                } else {
                    // What its finder measures now if the end is never found:
                    // its length should the scan end here (a cancel).
                    f.length = std::min<uint64_t>(f.pending->Length(), f.room);
                    // It may have proved more of the file, which the scan
                    // skips as after any carved file.
                    const uint64_t proven = std::min(f.pending->Verified(), f.room);
                    const std::shared_ptr<LaterCheck> later = f.pending->Later();
                    const std::vector<ByteSpan> uncovered = CarvedCover::Uncovered(f.pending->Unchecked(), later.get());
                    skipTo = std::max(skipTo, m_cover.Cover(f.sector, f.blockEnd, proven, uncovered));
                }
            }
            ++x;
        }
        for (const size_t k : pendings) {
            Waiting& f = m_waiting[k];
            if (f.pending && !f.dropped) FeedPending(f, end, first, bytes);
        }
        from = end;
        m_lookedTo = end;
        // The last bytes looked at stay for a record that begins there.
        const size_t keep = static_cast<size_t>(std::min<uint64_t>(kLookBack, end + kAfter - first));
        m_lookTailAt = end + kAfter - keep;
        std::memcpy(m_lookTail, bytes.data() + (bytes.size() - keep), keep);
    }
    // Past its cap a pending end is given up: the file ends at its guess.
    // At the scan's end it is looked for on as its finder alone would, past
    // the range too (a range ends the scan, not the file): what the file
    // proves to hold is then limited to the range.
    const uint64_t scanned = blockAt + blockBytes;
    for (const size_t k : pendings) {
        Waiting& f = m_waiting[k];
        if (!f.pending || f.dropped || (!final && scanned - f.offset < f.pending->Cap())) continue;
        m_lease.Offer(m_device.get(), f.offset, plm::ByteView(), m_deviceSectorBytes);
        if (final) f.pending->SearchOn(*m_device, f.offset);
        else f.pending->GiveUp(*m_device, f.offset);
        m_lease.Offer(nullptr, 0, plm::ByteView());
        if (m_lease.Cut()) return skipTo;
        skipTo = std::max(skipTo, PendingEndKnown(k));
    }
    return skipTo;
}

void DeepScan::ShowFinalLook() {
    if (!m_pending) return;
    const uint64_t rangeEnd = (m_first + m_count) * kSectorBytes;
    uint64_t farthest = rangeEnd;
    for (const Waiting& f : m_waiting)
        if (f.pending && !f.dropped) farthest = std::max(farthest, f.offset + f.pending->Cap());
    if (farthest <= rangeEnd) return;
    // The range itself has been read.
    m_done = m_count;
    Put(m_p->pqwDone, m_count);
    // A look of hundreds of MB past a range of a few GB would hardly move a
    // share of the range's total: it is shown as the further sectors it is.
    // The done count grows all the while; the share drops once, as the look
    // begins.
    m_lookShown = (farthest - rangeEnd + kSectorBytes - 1) / kSectorBytes;
    g_qwProgressTotal += m_lookShown;
    const uint64_t last = m_count + m_lookShown - 1;
    m_lease.WatchReach([this, rangeEnd, last](uint64_t reached) {
        if (reached <= rangeEnd) return;
        const uint64_t done = std::min(m_count + (reached - rangeEnd) / kSectorBytes, last);
        if (done <= m_done) return;
        m_done = done;
        Put(m_p->pqwDone, done);
    });
}

void DeepScan::EndFinalLook() {
    if (!m_lookShown) return;
    g_qwProgressTotal -= m_lookShown;
    m_lookShown = 0;
}

bool DeepScan::FileWaiting(bool all) {
    while (!m_waiting.empty()) {
        Waiting& f = m_waiting.front();
        if (!f.dropped && (f.pending || f.awaits.first) && !all) break;
        // One still waiting for a verdict when the scan stops (a cancel)
        // lies inside a carved file's data, likely its own: not filed. One
        // still pending when the cancel came is filed at its guess, marked
        // cut short.
        const bool cut = f.cut || (f.pending && m_stopped);
        if (!f.dropped && !f.awaits.first && !FileCarved(f.type, f.offset, f.length, true, cut)) return false;
        if (f.pending) --m_pending;
        m_waiting.pop_front();
    }
    return true;
}

void DeepScan::FinishTree() {
    for (DeepScanNode* folder = m_root->pChild; folder; folder = folder->pNext) {
        if (Cancelled()) return;
        AppendDeepFolderRange(folder);
    }
    for (int code = kDeepFirstType; code <= kDeepLastType; ++code) {
        // Every type's count slot lies inside the table: engine/DeepTypeSlots.h
        // holds it at compile time.
        int32_t* slot = m_p->apnTypeFound[DeepType(code)->countSlot];
        if (slot) *slot = m_numbers[code];
    }
    // The failure flag first: the window reads it once it sees the running
    // flag cleared.
    Put(m_p->pbFailed, false);
    Put(m_p->pbRunning, false);
}

} // namespace

unsigned DeepScanThread(void* param) {
    DeepScan scan(static_cast<DeepScanParams*>(param));
    return scan.Run();
}
