#include "carver/DeepScanThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "carver/DeepFileType.h"
#include "carver/DeepScanTree.h"
#include "carver/IdentifyFileType.h"
#include "common/ErrorBox.h"
#include "engine/ProgressClock.h"
#include "engine/ThreadParams.h"
#include "platform/Device.h"
#include "platform/MessageBoxSeam.h"

namespace {

// Sector positions are kept in 64 bits and turned into byte offsets by
// × 512; a range is cut where that product would no longer fit.
constexpr uint64_t kMaxSectorNumber = (~uint64_t(0) / kSectorBytes) - 1;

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
    bool SetUpTree();
    void ScanBlocks();
    // Examines the `valid` sectors read for the block at `pos`; returns the
    // first sector after the block and after every file carved in it.
    uint64_t ExamineBlock(uint64_t pos, uint32_t sectors, uint32_t valid, uint64_t limit);
    uint32_t MeasureFile(const DeepTypeInfo& type, const uint8_t* sector, uint64_t offset);
    void FileCarved(DeepFileType type, uint64_t offset, uint64_t length);
    void FinishTree();

    DeepScanParams* m_p;
    std::unique_ptr<plm::Device> m_device;
    DeepScanNode* m_root = nullptr;
    uint8_t* m_buffer = nullptr;
    uint64_t m_first = 0;
    uint64_t m_count = 0;
    int64_t m_rate = 0;
    int m_numbers[kDeepLastType + 1] = {};
};

// The cancel request is honoured wherever the scan tests it: the request and
// the running flag are cleared and the device is closed; the tree keeps what
// was filed so far.
bool DeepScan::Cancelled() {
    if (!g_bCancelRequest.load(std::memory_order_relaxed)) return false;
    g_bCancelRequest = false;
    m_device.reset();
    Put(m_p->pbRunning, false);
    return true;
}

bool DeepScan::SetUpTree() {
    DeepScanNode* holder = m_p->pHolder;
    if (!holder) return false;
    m_root = MakeDeepRootFolder();
    m_root->pParent = holder;
    holder->pChild = m_root;
    DeepScanNode* last = nullptr;
    for (int t = 0; t < kDeepTypeSwitches; ++t) {
        if (m_p->anTypeEnabled[t] != 1) continue;
        DeepScanNode* folder = MakeDeepTypeFolder(t);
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
    if (!SetUpTree()) {
        Put(m_p->pbFailed, true);
        Put(m_p->pbRunning, false);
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
        plm::ShowMessageBox(nullptr, "Open device failed.", "Error", kMbIconWarning);
        return 0;
    }

    m_first = m_p->qwFirstSector;
    m_count = m_first >= kMaxSectorNumber ? 0 : std::min(m_p->qwSectorCount, kMaxSectorNumber - m_first);
    ScanBlocks();
    if (!m_device) return 0;  // cancelled
    m_device.reset();
    FinishTree();
    return 0;
}

void DeepScan::ScanBlocks() {
    uint64_t pos = 0;  // sectors from the first sector of the range
    for (;;) {
        if (Cancelled()) return;
        if (pos >= m_count) break;
        const uint64_t blockSector = m_first + pos;
        // The last block of the range is read only as far as the range goes.
        const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(DEEPSCAN_BLOCK_SECTORS, m_count - pos));
        uint32_t got = 0;
        const bool ok = m_device->Seek(blockSector * kSectorBytes) &&
                        m_device->Read(m_buffer, sectors * kSectorBytes, &got);
        const uint32_t error = m_device->LastError();

        TickPhaseClock(&m_rate);
        Put(m_p->pqwDone, pos);

        // Only the whole sectors that this read delivered are examined: the
        // buffer past them still holds an earlier block.
        const uint32_t valid = ok ? std::min(got / kSectorBytes, sectors) : 0;
        // A read that comes back short, or one refused at the position
        // because the device has ended there, marks the device's end.
        const bool deviceEnds = ok ? valid < sectors
                                   : error == plm::kErrSectorNotFound || error == plm::kErrHandleEof;
        const uint64_t limit = deviceEnds ? pos + valid : m_count;
        // A read that fails elsewhere (a damaged area) costs this block only.
        pos = ExamineBlock(pos, sectors, valid, limit);
        if (!m_device) return;  // cancelled
        if (deviceEnds) break;
    }
    Put(m_p->pqwDone, m_count);
}

uint64_t DeepScan::ExamineBlock(uint64_t pos, uint32_t sectors, uint32_t valid, uint64_t limit) {
    uint64_t next = pos + sectors;
    const size_t validBytes = size_t(valid) * kSectorBytes;
    for (uint32_t i = 0; i < valid; ++i) {
        if (Cancelled()) return next;
        const uint8_t* sector = m_buffer + size_t(i) * kSectorBytes;
        const uint64_t offset = (m_first + pos + i) * kSectorBytes;
        int type = kDeepNone;
        IdentifyFileType(plm::ByteView(sector, validBytes - size_t(i) * kSectorBytes), &type, m_p->szDevicePath,
                         offset);
        if (type < kDeepFirstType || type > kDeepLastType || m_p->anTypeEnabled[type] != 1) continue;
        const uint32_t found = MeasureFile(*DeepType(type), sector, offset);
        if (found == 0) continue;
        // A length read from a header can reach past the end of what the
        // device holds: the file ends where the scanned range (or the device)
        // does.
        const uint64_t room = (limit - (pos + i)) * kSectorBytes;
        const uint64_t length = std::min<uint64_t>(found, room);
        FileCarved(type, offset, length);
        // The sectors of the file that lie beyond this block are not
        // examined; the next block starts at the first sector after the
        // file, never later.
        next = std::max(next, pos + i + (length + kSectorBytes - 1) / kSectorBytes);
    }
    return next;
}

uint32_t DeepScan::MeasureFile(const DeepTypeInfo& type, const uint8_t* sector, uint64_t offset) {
    uint32_t length = 0;
    switch (type.kind) {
    case FinderKind::Fixed: length = type.fixedLength; break;
    case FinderKind::Sector:
        if (type.sectorFinder) type.sectorFinder(plm::ByteView(sector, kSectorBytes), &length);
        break;
    case FinderKind::Device:
        if (type.deviceFinder) type.deviceFinder(*m_device, offset, &length);
        break;
    }
    return length;
}

void DeepScan::FileCarved(DeepFileType type, uint64_t offset, uint64_t length) {
    const DeepTypeInfo& info = *DeepType(type);
    const int number = m_numbers[type];
    const std::string name = DeepFileName(type, number);
    g_qwCarvedFileCount += 1;
    AddDeepFoundFile(m_root, type, offset, length, number, info.ext, name.c_str());
    m_numbers[type] = number + 1;
    Add(m_p->pqwFound, uint64_t(1));
}

void DeepScan::FinishTree() {
    for (DeepScanNode* folder = m_root->pChild; folder; folder = folder->pNext) {
        if (Cancelled()) return;
        AppendDeepFolderRange(folder);
    }
    for (int code = kDeepFirstType; code <= kDeepLastType; ++code) {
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
