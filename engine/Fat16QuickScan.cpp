// The quick scan of a FAT16 volume opened by drive letter (Windows calls
// FAT12 and FAT16 volumes both "FAT"; both are read here): the root level of
// its tree, on the interface thread; folders are read when the found-files
// tree opens them, with the volume's FAT16 chains.
#include "common/ErrorBox.h"
#include "engine/ExtentCopy.h"
#include "engine/Fat16Chain.h"
#include "engine/FatTreeBuilder.h"
#include "engine/RecoveryEngine.h"
#include "platform/Device.h"
#include "platform/DriveQueries.h"
#include "platform/MessageBoxSeam.h"
#include "platform/DeviceRange.h"

int CRecoveryEngine::BuildFat16Tree() {
    if (!m_pFatHolder) return 0;
    // Opened before anything changes, so that a volume that went away leaves
    // the results as they were.
    auto device = plm::OpenSourceDevice(m_szDevicePath);
    if (!device) {
        return 0;
    }
    Fat32Geometry g;
    const bool usable = DescribeFat16(m_FatBoot, 0, g);
    FatTreeBuilder builder(*device, g, 0, nullptr);
    if (!builder.Ready()) return 0;
    FatTreeNode* volume = NewFatVolumeNode(m_pFatHolder, ClearFatTreeForVolume("FAT16"));
    if (usable) builder.ReadRootLevel(volume, false);
    return 2;
}

int CRecoveryEngine::GetVolumeFat16ClusterChain(ClusterLink* head, uint64_t start) {
    return GetFat16ClusterChain(head, start, m_szDevicePath, 0, m_FatBoot);
}

int CRecoveryEngine::NextFat16ClusterTwin(const uint8_t* window, uint64_t windowFirst, uint64_t cluster,
                                          uint64_t* next) {
    return NextFat16Cluster(window, windowFirst, cluster, next);
}
