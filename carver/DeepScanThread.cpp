#include "carver/DeepScanThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "carver/CarvedCover.h"
#include "carver/DeepFileType.h"
#include "carver/DeepScanTree.h"
#include "carver/DeviceWindow.h"
#include "carver/IdentifyFileType.h"
#include "carver/InsideProofs.h"
#include "carver/WaitingFiles.h"
#include "common/Fault.h"
#include "engine/FatalExits.h"
#include "engine/ProgressClock.h"
#include "engine/ThreadParams.h"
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
                         std::shared_ptr<LaterCheck>* later, bool* alone, bool* checked, bool* endMarked);
    // At the point the scan set for them (InsideProofs::TakeVerdicts), the
    // verdicts of the checks that ran on the workers: a file that waited for
    // one is dropped where its stretch proved the carved file's own, and
    // carved otherwise, as it would have been at once. False when the scan
    // is to stop (a cancel cut the wait, or memory ran out).
    bool DecideProofs(uint64_t pos, bool all);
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

    // Files a carved file at once, or has it wait while files before it
    // wait (WaitingFiles). False when a node could not be allocated.
    bool Carve(DeepFileType type, uint64_t offset, uint64_t length, uint64_t room, uint64_t sector, uint64_t coverFrom,
               std::unique_ptr<PendingEnd> pending, bool cut, bool endMarked, bool alone);
    // Files what waits, up to the first file whose end is still pending;
    // everything with `all` (the guess stands for a pending end). False
    // when a node could not be allocated.
    bool FileWaiting(bool all);

    DeepScanParams* m_p;
    std::unique_ptr<plm::Device> m_device;
    WindowLease m_lease;
    uint32_t m_deviceSectorBytes = kSectorBytes;
    // The sectors inside carved files, which the scan does not examine.
    CarvedCover m_cover;
    // Whether what the scan finds inside a carved file's data is its own.
    InsideProofs m_inside{m_lease, m_cover, m_device, m_deviceSectorBytes, &g_bCancelRequest};
    // Files found that wait to be filed, and the look for pending ends.
    WaitingFiles m_waiting{m_lease, m_cover, m_inside, m_device, m_deviceSectorBytes, &g_bCancelRequest};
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
    if (!m_waiting.Empty() && !FileWaiting(true)) ReportNotEnoughMemory();
    Put(m_p->pbRunning, false);
    return true;
}

void DeepScan::OutOfMemory() {
    m_waiting.Clear();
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
    m_lease.ScanTo((m_first + m_count) * kSectorBytes);
    ScanBlocks();
    if (m_stopped) return 0;  // cancelled, or out of memory
    if (!DecideProofs(~uint64_t(0), true)) return 0;
    // Ends still pending are looked for up to their cap or the device's end.
    ShowFinalLook();
    m_waiting.Look(m_buffer, 0, 0, true);
    m_lease.WatchReach(nullptr);
    EndFinalLook();
    if (Cancelled()) return 0;
    // What an end found there proved to lie in data that a check decides.
    if (!DecideProofs(~uint64_t(0), true)) return 0;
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
        if (!DecideProofs(pos, false)) return;
        pos = m_cover.PastCovered(pos);
        m_cover.Behind(pos);
        m_inside.Behind(pos, m_waiting.Pending() > 0);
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
        // taken from it, and its unreadable sectors are gaps it need not
        // ask the device for again.
        uint64_t lent = read.through;
        if (!read.unread.empty())
            lent = std::min(lent, read.unread.front() > read.offset ? read.unread.front() - read.offset : 0);
        m_lease.Lend(blockSector * kSectorBytes, plm::ByteView(m_buffer, static_cast<size_t>(read.through)),
                     read.unread, m_deviceSectorBytes);
        m_inside.BlockRead(pos, {m_buffer, blockSector * kSectorBytes, lent, blockBytes});
        if (m_waiting.Pending()) m_inside.SumBlock();

        TickPhaseClock(&m_rate);
        m_done = pos;
        Put(m_p->pqwDone, pos);

        if (m_waiting.Pending()) {
            const uint64_t skipTo = m_waiting.Look(m_buffer, blockSector * kSectorBytes, read.through, false, &read);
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
    if (!m_waiting.Pending()) Put(m_p->pqwDone, m_count);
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
        bool alone = false, checked = false, endMarked = false;
        const uint32_t found = MeasureFile(*DeepType(type), sector, offset, inMemory, &verified, &pending, &unchecked,
                                           &later, &alone, &checked, &endMarked);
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
        // Measured by its first record alone (four bytes that any big entry
        // holds now and then), it is no file of its own that a decode of a
        // whole entry would be worth asking for: inside a stretch whose
        // check decodes and was not asked yet, it is the carved file's data.
        // Where a check has said the stretch is not, it is carved.
        InsideProofs::Stretch awaits = {0, 0};
        if (m_inside.Proven(pos + i, &awaits, !alone)) continue;
        // The sectors of the file are not examined as far as its finder
        // confirmed its structure, beyond this block (the rest of the block
        // is examined: a file found inside one whose structure alone was
        // confirmed is filed too); where more than the structure proves them
        // its own (an archive's CRC-32s), from its next sector on. A length
        // taken from a header field or estimated (a damaged or stray header,
        // a picture measured by its pixels) must not hide the files after
        // it; nor must data that only the structure around it spans, where
        // its checks are asked as in any block.
        const uint64_t coverFrom = checked ? pos + i + 1 : pos + DEEPSCAN_BLOCK_SECTORS;
        if (awaits.first) {
            // Inside data whose check runs on a worker: it waits for the
            // verdict, and until then covers nothing.
            m_waiting.Await(static_cast<DeepFileType>(type), offset, length, room, pos + i, coverFrom, awaits,
                            verified, std::move(unchecked), std::move(later), std::move(pending));
            continue;
        }
        if (!Carve(static_cast<DeepFileType>(type), offset, length, room, pos + i, coverFrom, std::move(pending),
                   cut, endMarked && length == found, alone)) {
            OutOfMemory();
            return next;
        }
        next = std::max(next, m_cover.Cover(pos + i, coverFrom, std::min(length, verified),
                                            CarvedCover::Uncovered(std::move(unchecked), later.get())));
        m_inside.Keep(offset, pos + i, coverFrom, std::move(later));
    }
    return next;
}

uint32_t DeepScan::MeasureFile(const DeepTypeInfo& type, const uint8_t* sector, uint64_t offset,
                               plm::ByteView inMemory, uint64_t* verified, std::unique_ptr<PendingEnd>* pending,
                               std::vector<ByteSpan>* unchecked, std::shared_ptr<LaterCheck>* later, bool* alone,
                               bool* checked, bool* endMarked) {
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
            *alone = m_lease.FirstRecordAlone();
            *checked = m_lease.DataChecked();
            *endMarked = m_lease.EndMarked();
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
                     uint64_t coverFrom, std::unique_ptr<PendingEnd> pending, bool cut, bool endMarked, bool alone) {
    if (!pending && m_waiting.Empty()) return FileCarved(type, offset, length, false, cut);
    // A finder that goes on by itself as the scan reads may come back to what
    // it took from the block in memory.
    if (pending && pending->GoesOnAt() != ~uint64_t(0)) m_lease.KeepLent();
    // What the scan reads while the end waits is summed from this block on.
    if (pending) m_inside.SumBlock();
    m_waiting.Add(type, offset, length, room, sector, coverFrom, std::move(pending), cut, endMarked, alone);
    return true;
}

bool DeepScan::DecideProofs(uint64_t pos, bool all) {
    InsideProofs::Verdicts decided;
    if (!m_inside.TakeVerdicts(pos, all, &decided)) {
        Cancelled();
        return false;
    }
    if (!decided.empty()) {
        m_waiting.Decide(decided);
        if (!FileWaiting(false)) OutOfMemory();
    }
    return !m_stopped;
}

void DeepScan::ShowFinalLook() {
    if (!m_waiting.Pending()) return;
    const uint64_t rangeEnd = (m_first + m_count) * kSectorBytes;
    const uint64_t farthest = m_waiting.Reach(rangeEnd);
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
    return m_waiting.File(all, m_stopped, [this](DeepFileType type, uint64_t offset, uint64_t length, bool cut) {
        return FileCarved(type, offset, length, true, cut);
    });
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
