/*
 * Sets up g_Engine, keeps its scan target and drive table, and hands its result trees to
 * background release threads. InitRoots gives the engine empty folder holders, a path anchor and
 * an extent head. RetireTreesForRescan parks the current holders and MFT table in free retired
 * slots, gives the engine fresh holders and passes the release a copy of the slot addresses.
 * StartExitFree instead passes the addresses of the engine's own pointers and its lists. Both
 * start their thread through StartWorker, which clears the cancel request and keeps the handle in
 * m_hWorker. In this file every read and write of a retired slot goes through std::atomic_ref.
 */
#include "engine/RecoveryEngine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "common/BoundedText.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/TreeFreeing.h"
#include "platform/DriveQueries.h"
#include "platform/WorkerThread.h"

CRecoveryEngine g_Engine;

namespace {

// These are the only drive-type codes AddVolume accepts; every other kind of drive gets no entry.
constexpr unsigned kDriveRemovable = 2;
constexpr unsigned kDriveFixed = 3;

template <class T>
T* NewOrDie() {
    // For records the engine cannot run without: a null from AllocateRecord ends the program
    // through FatalOutOfMemory instead of returning.
    T* p = NewRecord<T>();
    if (!p) FatalOutOfMemory();
    return p;
}

// Retired slots are shared with the release threads (see FreeTreesParams).
template <class T>
bool SlotFree(T* const& slot) {
    // This is an acquire load, pairing with Park's release store. The const_cast is needed because
    // std::atomic_ref takes a non-const reference.
    return std::atomic_ref<T*>(const_cast<T*&>(slot)).load(std::memory_order_acquire) == nullptr;
}

template <class T>
int FirstFreeSlot(T* const (&slots)[kRetiredSlots]) {
    // Returns the lowest index whose slot reads null, or -1 when all kRetiredSlots slots hold
    // parked pointers.
    for (int i = 0; i < kRetiredSlots; ++i)
        if (SlotFree(slots[i])) return i;
    return -1;
}

template <class T>
void Park(T*& slot, T* value) {
    // A release store, so that what was written before parking is visible to a thread that reads
    // the slot with acquire.
    std::atomic_ref<T*>(slot).store(value, std::memory_order_release);
}

unsigned RescanReleaseEntry(void* param) {
    // The release gets its own copy of the block: the next retire may
    // rewrite m_FreeParams at any time.
    auto* own = static_cast<FreeTreesParams*>(param);
    unsigned result = FreeTreesForRescanThread(own);
    // Freed here, after the release has run, because a successful start leaves the starter with no
    // pointer to it.
    delete own;
    return result;
}

// Receives the engine's own m_FreeParams, not a copy, and deletes nothing of the block.
unsigned ExitReleaseEntry(void* param) { return FreeTreesAtExitThread(static_cast<FreeTreesParams*>(param)); }

} // namespace

CRecoveryEngine::CRecoveryEngine() = default;
CRecoveryEngine::~CRecoveryEngine() = default;

void CRecoveryEngine::ForgetCurrentNodes() {
    // Only the pointers are dropped. The nodes stay in their trees, which the callers then retire
    // or free.
    m_pCurrentNtfs = nullptr;
    m_pCurrentFat = nullptr;
    m_pCurrentDeep = nullptr;
    m_pCurrentNtfsParent = nullptr;
    m_pCurrentFatParent = nullptr;
    m_pCurrentDeepParent = nullptr;
}

int CRecoveryEngine::InitRoots() {
    m_pMftTable = nullptr;
    ForgetCurrentNodes();
    // Slots are cleared through Park so that they are written the same way as when a retire fills
    // them.
    for (int i = 0; i < kRetiredSlots; ++i) {
        Park(m_apRetiredNtfs[i], static_cast<NtfsTreeNode*>(nullptr));
        Park(m_apRetiredFat[i], static_cast<FatTreeNode*>(nullptr));
        Park(m_apRetiredDeep[i], static_cast<DeepScanNode*>(nullptr));
        Park(m_apRetiredTables[i], static_cast<MftEntry**>(nullptr));
    }
    // Each tree's top is a zeroed record marked as a folder. A failed allocation ends the program.
    m_pFatHolder = NewOrDie<FatTreeNode>();
    m_pFatHolder->nAttribute = kAttrFolder;
    m_pNtfsHolder = NewOrDie<NtfsTreeNode>();
    m_pNtfsHolder->nAttribute = kAttrFolder;
    m_pDeepHolder = NewOrDie<DeepScanNode>();
    m_pDeepHolder->nAttribute = kAttrFolder;
    m_pPathAnchor = NewOrDie<TreePathName>();
    m_nModeFlag = -1;
    m_qwSpareA = 0;
    m_pMftExtents = NewOrDie<MftExtent>();
    return 2;
}

int CRecoveryEngine::SetModeFlag(int value) {
    m_nModeFlag = value;
    return 2;
}

int CRecoveryEngine::ClearTarget() {
    std::memset(m_szDevicePath, 0, sizeof m_szDevicePath);
    std::memset(m_szTargetName, 0, sizeof m_szTargetName);
    m_strFileSystem.clear();
    m_qwPartitionOffset = 0;
    m_qwTargetSectors = 0;
    return 1;
}

int CRecoveryEngine::SetTarget(const char* devicePath, std::string name, uint64_t partitionOffset,
                               uint64_t sectorCount) {
    // Only the text of the path is taken, not a fixed 260 bytes: a caller's
    // short path must not make the engine read past its end.
    CopyBoundedText(m_szDevicePath, 260, devicePath);
    // Zeroed first so that a shorter name leaves no tail of the previous one. The copy stops one
    // byte short of the field: a 600-character name keeps 519 characters and a terminator.
    std::memset(m_szTargetName, 0, sizeof m_szTargetName);
    std::memcpy(m_szTargetName, name.data(), std::min<size_t>(name.size(), sizeof m_szTargetName - 1));
    m_qwPartitionOffset = partitionOffset;
    m_qwTargetSectors = sectorCount;
    return 1;
}

int CRecoveryEngine::GetDevicePath(char* buffer) const {
    // Copies a fixed 260 bytes, only the first part of the 520-byte field. SetTarget keeps the
    // path inside that part, so the copy includes its terminator.
    if (buffer) std::memcpy(buffer, m_szDevicePath, 260);
    return 1;
}

int CRecoveryEngine::SetScanMode(std::string fileSystem) {
    m_strFileSystem = std::move(fileSystem);
    return 1;
}

int CRecoveryEngine::ClearBootSector() {
    m_FatBoot = FatBootSector{};
    m_qwVolumeBytes = 0;
    m_qwFatOffset = 0;
    m_qwDataOffset = 0;
    // Every NTFS boot-sector field except szOemName is zeroed; the OEM name survives a clear.
    NtfsBootSector cleared{};
    std::memcpy(cleared.szOemName, m_NtfsBoot.szOemName, sizeof cleared.szOemName);
    m_NtfsBoot = cleared;
    return 2;
}

int CRecoveryEngine::ResetVolumeCount() {
    m_nVolumeCount = 0;
    return 1;
}

int CRecoveryEngine::IncrementVolumeCount() {
    ++m_nVolumeCount;
    return 1;
}

int CRecoveryEngine::ClearVolumes() {
    for (auto& v : m_aVolumes) {
        // Only the drive text (two spaces and a terminator, the 3 bytes GetVolumeLetter copies)
        // and the type are reset. Label, file system and sizes stay until AddVolume refills the
        // entry.
        std::memcpy(v.szDrive, "  ", 3);
        v.nDriveType = 0;
    }
    return 1;
}

int CRecoveryEngine::AddVolume(int index, const char* devicePath, const char* rootPath) {
    // A bad index, a null text or any skip below still returns 1, leaving the entry untouched.
    if (index < 0 || index >= kVolumeSlots || !devicePath || !rootPath) return 1;
    if (strnlen(devicePath, 6) < 6) return 1;
    // The letter and colon are characters 4 and 5 of the device path, so "\\.\e:" gives "e:".
    const char drive[3] = {devicePath[4], devicePath[5], 0};
    unsigned type = plm::DriveType(drive);
    if (type != kDriveFixed && type != kDriveRemovable) return 1;
    VolumeEntry& v = m_aVolumes[index];
    // The type kept is the one reported for rootPath, not for the drive text checked above. Only
    // that stored type chooses the default label.
    v.nDriveType = static_cast<int32_t>(plm::DriveType(rootPath));
    std::memcpy(v.szDrive, drive, sizeof drive);
    // Cleared first, so that a failing query cannot leave the texts of a
    // drive listed earlier in this entry.
    std::memset(v.szLabel, 0, sizeof v.szLabel);
    std::memset(v.szFileSystem, 0, sizeof v.szFileSystem);
    plm::VolumeInformation(rootPath, v.szLabel, sizeof v.szLabel, nullptr, nullptr, nullptr, v.szFileSystem,
                           sizeof v.szFileSystem);
    // Terminators are forced at the last byte in case the query filled a field to its end.
    v.szLabel[sizeof v.szLabel - 1] = 0;
    v.szFileSystem[sizeof v.szFileSystem - 1] = 0;
    if (v.szLabel[0] == 0) {
        if (v.nDriveType == static_cast<int32_t>(kDriveFixed)) {
            std::strcpy(v.szLabel, "Local Disk");
        } else if (v.nDriveType == static_cast<int32_t>(kDriveRemovable)) {
            std::strcpy(v.szLabel, "Removable Medium");
        }
    }
    uint64_t available = 0, total = 0, free = 0;
    // Sizes are asked by the drive text. A failed query records 0 for both, so no sizes of an
    // earlier drive remain.
    if (plm::DiskFreeSpace(drive, &available, &total, &free)) {
        v.qwTotalBytes = total;
        v.qwFreeBytes = free;
    } else {
        v.qwTotalBytes = 0;
        v.qwFreeBytes = 0;
    }
    return 1;
}

int CRecoveryEngine::GetVolumeLetter(int index, char* buffer) const {
    // The getters copy fixed widths of 3, 9 and 256 bytes, so `buffer` must hold that many. A bad
    // index or a null buffer copies nothing and returns 0.
    if (index < 0 || index >= kVolumeSlots || !buffer) return 0;
    std::memcpy(buffer, m_aVolumes[index].szDrive, 3);
    return 1;
}

int CRecoveryEngine::GetVolumeFileSystem(int index, char* buffer) const {
    if (index < 0 || index >= kVolumeSlots || !buffer) return 0;
    std::memcpy(buffer, m_aVolumes[index].szFileSystem, 9);
    return 1;
}

int CRecoveryEngine::GetVolumeLabel(int index, char* buffer) const {
    if (index < 0 || index >= kVolumeSlots || !buffer) return 0;
    std::memcpy(buffer, m_aVolumes[index].szLabel, 256);
    return 1;
}

int CRecoveryEngine::GetVolumeTotalBytes(int index, uint64_t* bytes) const {
    if (index < 0 || index >= kVolumeSlots || !bytes) return 0;
    *bytes = m_aVolumes[index].qwTotalBytes;
    return 1;
}

int CRecoveryEngine::GetVolumeFreeBytes(int index, uint64_t* bytes) const {
    if (index < 0 || index >= kVolumeSlots || !bytes) return 0;
    *bytes = m_aVolumes[index].qwFreeBytes;
    return 1;
}

int CRecoveryEngine::RequestCancel() {
    // Only the shared flag changes here. StartWorker clears it again before the next thread
    // starts.
    g_bCancelRequest = true;
    return 0;
}

bool CRecoveryEngine::StartWorker(unsigned (*proc)(void*), void* param, std::atomic<bool>* pbRunning) {
    // The previous handle is dropped first, so after a failed start m_hWorker is empty rather than
    // naming an older thread.
    m_hWorker.reset();
    g_bCancelRequest = false;
    int err = 0;
    ClearThreadStartSystemError();
    m_hWorker = plm::WorkerThread::Start(proc, param, &err);
    if (m_hWorker) return true;
    ReportThreadStartFailure(ThreadStartSystemError(err));
    if (pbRunning) *pbRunning = false;
    return false;
}

bool CRecoveryEngine::HasFreeRetiredSlot() const {
    // All four groups need room because a retire parks one pointer in each.
    return FirstFreeSlot(m_apRetiredNtfs) >= 0 && FirstFreeSlot(m_apRetiredFat) >= 0 &&
           FirstFreeSlot(m_apRetiredDeep) >= 0 && FirstFreeSlot(m_apRetiredTables) >= 0;
}

int CRecoveryEngine::RetireTreesForRescan() {
    const int ntfsSlot = FirstFreeSlot(m_apRetiredNtfs);
    const int fatSlot = FirstFreeSlot(m_apRetiredFat);
    const int deepSlot = FirstFreeSlot(m_apRetiredDeep);
    const int tableSlot = FirstFreeSlot(m_apRetiredTables);
    // The handlers refuse a scan before it gets here; should one slip
    // through, the current results stay where they are.
    if (ntfsSlot < 0 || fatSlot < 0 || deepSlot < 0 || tableSlot < 0) return 0;

    // The engine is emptied before the trees move. The path and extent lists are emptied in place
    // rather than handed over: pPathList and pExtents are set to null below.
    std::memset(m_szDevicePath, 0, sizeof m_szDevicePath);
    ClearBootSector();
    ForgetCurrentNodes();
    // The folder loads' volume and builder belong to the FAT tree going away.
    m_pFolderLoader.reset();
    m_pFolderLoaderTree = nullptr;
    EmptyPathList(m_pPathAnchor);
    EmptyExtentList(m_pMftExtents);

    // All four allocations are made before any slot is written, so no tree is parked unless every
    // fresh record exists.
    auto* fresh = new (std::nothrow) FreeTreesParams{};
    NtfsTreeNode* ntfsHolder = NewRecord<NtfsTreeNode>();
    FatTreeNode* fatHolder = NewRecord<FatTreeNode>();
    DeepScanNode* deepHolder = NewRecord<DeepScanNode>();
    if (!fresh || !ntfsHolder || !fatHolder || !deepHolder) FatalOutOfMemory();

    // Each old holder is parked with a release store before the engine takes its fresh one. The
    // block records the slot's address, not the tree, so the release reaches the tree through the
    // slot.
    Park(m_apRetiredNtfs[ntfsSlot], m_pNtfsHolder);
    m_FreeParams.ppNtfs = &m_apRetiredNtfs[ntfsSlot];
    m_pNtfsHolder = ntfsHolder;
    Park(m_apRetiredFat[fatSlot], m_pFatHolder);
    m_FreeParams.ppFat = &m_apRetiredFat[fatSlot];
    m_pFatHolder = fatHolder;
    Park(m_apRetiredDeep[deepSlot], m_pDeepHolder);
    m_FreeParams.ppDeep = &m_apRetiredDeep[deepSlot];
    m_pDeepHolder = deepHolder;
    // A null table parks nothing: its slot stays free for the next retire,
    // and this release must not look at it (it could find, and free, the
    // table that the next retire parks there).
    Park(m_apRetiredTables[tableSlot], m_pMftTable);
    m_FreeParams.pppTable = m_pMftTable ? &m_apRetiredTables[tableSlot] : nullptr;
    m_pMftTable = nullptr;
    // This release gets no lists; they were already emptied above.
    m_FreeParams.pPathList = nullptr;
    m_FreeParams.pExtents = nullptr;
    *fresh = m_FreeParams;

    // Only the extension part of the search filter is reset.
    g_bFilterByExt = true;
    std::memset(g_aszFilterExt, 0, sizeof g_aszFilterExt);

    if (!StartWorker(RescanReleaseEntry, fresh, nullptr)) {
        // The copy is deleted here only because no thread took it; the process then ends.
        delete fresh;
        ExitProgram(kExitThreadStart);
    }
    return 1;
}

int CRecoveryEngine::StartExitFree() {
    std::memset(m_szDevicePath, 0, sizeof m_szDevicePath);
    ClearBootSector();
    ForgetCurrentNodes();
    // The folder loads' volume and builder belong to the FAT tree going away.
    m_pFolderLoader.reset();
    m_pFolderLoaderTree = nullptr;
    // Unlike a retire, the block points at the engine's own holder and table pointers and carries
    // the live path and extent lists.
    m_FreeParams.ppNtfs = &m_pNtfsHolder;
    m_FreeParams.ppFat = &m_pFatHolder;
    m_FreeParams.ppDeep = &m_pDeepHolder;
    m_FreeParams.pppTable = &m_pMftTable;
    m_FreeParams.pPathList = m_pPathAnchor;
    m_FreeParams.pExtents = m_pMftExtents;
    // The lists now belong to the release; nothing may reach them through
    // the engine once they are freed.
    m_pPathAnchor = nullptr;
    m_pMftExtents = nullptr;
    // The block passed is m_FreeParams itself, which ExitReleaseEntry does not delete.
    if (!StartWorker(ExitReleaseEntry, &m_FreeParams, nullptr)) ExitProgram(kExitThreadStart);
    return 1;
}
