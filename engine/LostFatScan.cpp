/*
 * Runs the full partition scan of a FAT32 or FAT16 partition and its on-demand steps. The worker
 * opens the device, describes the volume from the boot sector, replaces the holder's tree with a
 * fresh volume node, reads the root level and then parses each folder it reaches in preorder, so
 * new children are walked right after their folder is parsed. The free functions do one root read
 * or one folder parse alone. The engine members read the boot sector, derive the FAT, data and
 * volume byte offsets, and copy the engine's state into the parameters the worker reads.
 */
#include "engine/LostFatScan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/BoundedText.h"
#include "common/ErrorBox.h"
#include "common/Globals.h"
#include "engine/ExtentCopy.h"
#include "engine/Fat16Chain.h"
#include "engine/FatTreeBuilder.h"
#include "engine/ProgressClock.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"
#include "platform/Device.h"
#include "platform/MessageBoxSeam.h"
#include "platform/DeviceRange.h"

namespace {

enum class FatFlavor { Fat32, Fat16 };


// False means the boot sector gives no usable geometry; callers then parse nothing below the
// volume node.
bool Describe(FatFlavor flavor, const FatBootSector& boot, uint64_t offset, Fat32Geometry& g) {
    return flavor == FatFlavor::Fat32 ? DescribeFat32(boot, offset, g) : DescribeFat16(boot, offset, g);
}

const char* Suffix(FatFlavor flavor) { return flavor == FatFlavor::Fat32 ? " (FAT32)" : " (FAT16)"; }

int ReadRoot(FatFlavor flavor, const char* devicePath, const char* displayName, FatTreeNode* holder,
             uint64_t offset, const FatBootSector& boot) {
    if (!holder) return 0;
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) {
        return 0;
    }
    Fat32Geometry g;
    const bool usable = Describe(flavor, boot, offset, g);
    // The root cluster is taken as an unsigned 32-bit value before it widens to 64 bits; a root
    // read keeps no progress counter.
    FatTreeBuilder builder(*device, g, static_cast<uint32_t>(boot.nRootCluster), nullptr);
    // Checked before NewFatVolumeNode, so when the buffers cannot be had the holder's old tree
    // stays as it was.
    if (!builder.Ready()) return 0;
    FatTreeNode* volume = NewFatVolumeNode(holder, std::string(displayName ? displayName : "") + Suffix(flavor));
    // An unusable geometry still leaves an empty volume node, and the call returns 2.
    if (usable) builder.ReadRootLevel(volume, true);
    return 2;
}

int ParseFolder(FatFlavor flavor, FatTreeNode* folder, const FatBootSector& boot, const char* devicePath,
                uint64_t offset, std::atomic<uint64_t>* progress) {
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) {
        return 0;
    }
    Fat32Geometry g;
    // With no usable geometry the folder is left without children and the call still counts as
    // done.
    if (!Describe(flavor, boot, offset, g)) return 2;
    FatTreeBuilder builder(*device, g, static_cast<uint32_t>(boot.nRootCluster), progress);
    return builder.ParseFolder(folder);
}

unsigned EndWorker(FatTreeParams* p, bool cancelled, unsigned result) {
    // The cancel flag is global; clearing it here lets the next scan start uncancelled. The
    // running flag is dropped on every exit path.
    if (cancelled) g_bCancelRequest = false;
    if (p->pbRunning) *p->pbRunning = false;
    return result;
}

// The worker of both twins: the root level, then every folder below it in
// preorder, each parsed right after it is reached so that its new children
// are walked at once.
unsigned RunLostFatTreeBuilder(FatTreeParams* p, FatFlavor flavor) {
    *p->pqwProgress = 0;
    if (p->pbRunning) *p->pbRunning = true;
    int64_t rate = 0;
    StartPhaseClock(&rate);
    g_strPhaseText = " \t  构建虚拟文件系统";
    if (g_bCancelRequest) return EndWorker(p, true, 0);

    auto device = plm::OpenSourceDevice(p->szDevicePath);
    if (!device) {
        return EndWorker(p, false, 0);
    }
    Fat32Geometry g;
    const bool usable = Describe(flavor, p->Boot, p->qwPartitionOffset, g);
    FatTreeBuilder builder(*device, g, static_cast<uint32_t>(p->Boot.nRootCluster), p->pqwProgress);
    // Missing buffers or no holder end the worker with 2, without touching the holder's tree.
    if (!builder.Ready() || !p->pHolder) return EndWorker(p, false, 2);
    FatTreeNode* volume = NewFatVolumeNode(p->pHolder, std::string(p->szTargetName) + Suffix(flavor));
    if (usable) builder.ReadRootLevel(volume, true);

    // Each stack cell holds a node or null: pushing a null first child ends a descent, and popping
    // that null and then its node moves the walk to that node's next sibling.
    NodeStackCell* top = NewStackBottom();
    PushFatNode(&top, volume);
    while (!StackEmpty(top)) {
        while (top->pItem) {
            FatTreeNode* n = static_cast<FatTreeNode*>(top->pItem);
            if (g_bCancelRequest) {
                FreeStack(top);
                return EndWorker(p, true, 0);
            }
            *p->pqwProgress += 1;
            // Only childless folders are parsed, so a folder is parsed at most once; one whose
            // parse yields nothing pushes null and the walk moves on.
            if (usable && n->nAttribute == kAttrFolder && !n->pFirstChild) {
                TickPhaseClock(&rate);
                builder.ParseFolder(n);
            }
            PushFatNode(&top, n->pFirstChild);
        }
        FatTreeNode* n = nullptr;
        PopFatNode(&top, &n);  // the null that ended the descent
        // Only the bottom cell left means every node has been reached.
        if (StackEmpty(top)) break;
        PopFatNode(&top, &n);
        // A null sibling makes the next pass skip the inner loop and climb one more level.
        PushFatNode(&top, n->pNextSibling);
    }
    FreeStack(top);
    *p->pqwProgress = g_qwProgressTotal.load();
    return EndWorker(p, false, 2);
}

} // namespace

unsigned LostFat32BuildTreeThread(void* params) {
    return RunLostFatTreeBuilder(static_cast<FatTreeParams*>(params), FatFlavor::Fat32);
}

unsigned LostFat16BuildTreeThread(void* params) {
    return RunLostFatTreeBuilder(static_cast<FatTreeParams*>(params), FatFlavor::Fat16);
}

int ReadLostFat32RootDirectory(const char* devicePath, const char* displayName, FatTreeNode* holder,
                               uint64_t partitionOffset, FatBootSector boot) {
    return ReadRoot(FatFlavor::Fat32, devicePath, displayName, holder, partitionOffset, boot);
}

int ReadLostFat16RootDirectory(const char* devicePath, const char* displayName, FatTreeNode* holder,
                               uint64_t partitionOffset, FatBootSector boot) {
    return ReadRoot(FatFlavor::Fat16, devicePath, displayName, holder, partitionOffset, boot);
}

int ParseLostFat32Directory(FatTreeNode* folder, FatBootSector boot, const char* devicePath,
                            uint64_t partitionOffset, std::atomic<uint64_t>* progress) {
    return ParseFolder(FatFlavor::Fat32, folder, boot, devicePath, partitionOffset, progress);
}

int ParseLostFat16Directory(FatTreeNode* folder, FatBootSector boot, const char* devicePath,
                            uint64_t partitionOffset, std::atomic<uint64_t>* progress) {
    return ParseFolder(FatFlavor::Fat16, folder, boot, devicePath, partitionOffset, progress);
}

// ---------------------------------------------------------------- engine

namespace {

void SetDerivedOffsets(CRecoveryEngine& e, int32_t sectorsPerFat) {
    // Casting each boot field to uint32_t before widening keeps the products in 64 bits without
    // sign extension. Example: 512-byte sectors, 32 reserved, two FATs of 1,000 sectors give a FAT
    // offset of 16,384 and a data offset of 16,384 + 2 × 1,000 × 512 = 1,040,384.
    const uint64_t bps = static_cast<uint32_t>(e.m_FatBoot.nBytesPerSector);
    e.m_qwFatOffset = uint64_t(static_cast<uint32_t>(e.m_FatBoot.nReservedSectors)) * bps;
    e.m_qwDataOffset = e.m_qwFatOffset + uint64_t(static_cast<uint32_t>(e.m_FatBoot.nFatCount)) *
                                             static_cast<uint32_t>(sectorsPerFat) * bps;
    // All three offsets count from the volume's first byte, not from the disk's.
    e.m_qwVolumeBytes = uint64_t(static_cast<uint32_t>(e.m_FatBoot.nTotalSectors32)) * bps;
}

} // namespace

// The boot readers of the quick and the full FAT scans.
int CRecoveryEngine::ReadFat32BootSector() {
    // The quick readers read at byte 0 of the opened device, the lost readers at
    // m_qwPartitionOffset; the offsets are derived for every result but 1, from the FAT32 or FAT16
    // sectors-per-FAT field.
    const int result = ReadFatBootSectorAt(m_szDevicePath, 0, FatBootLayout::Fat32, m_FatBoot);
    if (result != 1) SetDerivedOffsets(*this, m_FatBoot.nSectorsPerFat32);
    return result;
}

int CRecoveryEngine::ReadLostFat32BootSector() {
    const int result = ReadFatBootSectorAt(m_szDevicePath, m_qwPartitionOffset, FatBootLayout::Fat32, m_FatBoot);
    if (result != 1) SetDerivedOffsets(*this, m_FatBoot.nSectorsPerFat32);
    return result;
}

int CRecoveryEngine::ReadFat16BootSector() {
    const int result = ReadFatBootSectorAt(m_szDevicePath, 0, FatBootLayout::Fat16, m_FatBoot);
    if (result != 1) SetDerivedOffsets(*this, m_FatBoot.nSectorsPerFat16);
    return result;
}

int CRecoveryEngine::ReadLostFat16BootSector() {
    const int result = ReadFatBootSectorAt(m_szDevicePath, m_qwPartitionOffset, FatBootLayout::Fat16, m_FatBoot);
    if (result != 1) SetDerivedOffsets(*this, m_FatBoot.nSectorsPerFat16);
    return result;
}

FatTreeParams& CRecoveryEngine::PrepareFatTreeParams(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    // The parameters live in the engine, so the worker's copy of the boot sector, paths and holder
    // stays valid after the starter returns; the texts are cut to the fields' sizes.
    FatTreeParams& p = m_FatTreeParams;
    p.Boot = m_FatBoot;
    p.pHolder = m_pFatHolder;
    CopyBoundedText(p.szDevicePath, sizeof p.szDevicePath, m_szDevicePath);
    CopyBoundedText(p.szTargetName, sizeof p.szTargetName, m_szTargetName);
    p.qwPartitionOffset = m_qwPartitionOffset;
    p.pqwProgress = progress;
    p.pbRunning = running;
    return p;
}

int CRecoveryEngine::StartLostFat32BuildTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    // The starter returns 0 whatever StartWorker does; the worker's result is its own return
    // value.
    StartWorker(LostFat32BuildTreeThread, &PrepareFatTreeParams(progress, running), running);
    return 0;
}

int CRecoveryEngine::StartLostFat16BuildTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    StartWorker(LostFat16BuildTreeThread, &PrepareFatTreeParams(progress, running), running);
    return 0;
}
