// The quick scan of a FAT32 volume opened by drive letter: its FAT32
// chains, and the root level of its tree (every folder, live or
// deleted, and every deleted file). Folders are read later, one at a time,
// when the found-files tree opens them. Runs on the interface thread.
#include <string>

#include "common/ErrorBox.h"
#include "engine/ExtentCopy.h"
#include "engine/Fat32Chain.h"
#include "engine/FatTreeBuilder.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/VolumeNodeName.h"
#include "engine/WorkStack.h"
#include "fat/format/FatStructures.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"
#include "platform/DriveQueries.h"
#include "platform/MessageBoxSeam.h"

namespace {


} // namespace

int CRecoveryEngine::Fat32NextCluster(const uint8_t* window, uint64_t windowFirst, uint64_t cluster,
                                      uint64_t* next) {
    return Fat32NextClusterInWindow(window, windowFirst, cluster, next);
}

int CRecoveryEngine::ReadFat32Chain(ClusterLink* head, uint64_t start) {
    return GetFat32ClusterChain(head, start, m_szDevicePath, 0, m_FatBoot);
}

int64_t CRecoveryEngine::CountFat32Clusters() const {
    const int64_t spc = static_cast<uint32_t>(m_FatBoot.nSectorsPerCluster);
    if (spc == 0) return 0;
    const int64_t sectors = int64_t(static_cast<uint32_t>(m_FatBoot.nTotalSectors32)) -
                            int64_t(static_cast<uint32_t>(m_FatBoot.nReservedSectors)) -
                            int64_t(static_cast<uint32_t>(m_FatBoot.nSectorsPerFat32));
    return sectors / spc;
}

uint64_t CRecoveryEngine::GetFat32TableBytes() const {
    return uint64_t(static_cast<uint32_t>(m_FatBoot.nSectorsPerFat32)) *
           static_cast<uint32_t>(m_FatBoot.nBytesPerSector);
}

std::string CRecoveryEngine::ClearFatTreeForVolume(const char* fileSystem) {
    WalkBelow(m_pFatHolder, [](FatTreeNode*) {}, [](FatTreeNode* n) { FreeRecord(n); });
    m_pFatHolder->pFirstChild = m_pFatHolder->pNextSibling = nullptr;
    m_pFatHolder->pPrevSibling = m_pFatHolder->pParent = nullptr;
    m_pCurrentFat = nullptr;
    m_pCurrentFatParent = nullptr;
    // The folder loads' record of directory clusters read, and the volume
    // they read through, belong to the tree just freed; a new volume node
    // may come at the same address and must not inherit them.
    m_pFolderLoader.reset();
    m_pFolderLoaderTree = nullptr;

    return VolumeNodeName(m_szDevicePath, fileSystem);
}

int CRecoveryEngine::ScanFat32Volume() {
    if (!m_pFatHolder) return 0;
    // Opened before anything changes, so that a volume that went away leaves
    // the results as they were.
    auto device = plm::OpenSourceDevice(m_szDevicePath);
    if (!device) {
        return 0;
    }
    Fat32Geometry g;
    const bool usable = DescribeFat32(m_FatBoot, 0, g);
    FatTreeBuilder builder(*device, g, static_cast<uint32_t>(m_FatBoot.nRootCluster), nullptr);
    if (!builder.Ready()) return 0;
    FatTreeNode* volume = NewFatVolumeNode(m_pFatHolder, ClearFatTreeForVolume("FAT32"));
    if (usable) builder.ReadRootLevel(volume, false);
    return 2;
}
