// The quick scan of a FAT16 volume opened by drive letter (Windows calls
// FAT12 and FAT16 volumes both "FAT"; both are read here): the root level of
// its tree, on the interface thread; folders are read when the found-files
// tree opens them, with the volume's FAT16 chains.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/ErrorBox.h"
#include "engine/Fat16Chain.h"
#include "engine/FatTreeBuilder.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"
#include "platform/Device.h"
#include "platform/DriveQueries.h"
#include "platform/MessageBoxSeam.h"

int CRecoveryEngine::BuildFat16Tree() {
    if (!m_pFatHolder) return 0;
    // Opened before anything changes, so that a volume that went away leaves
    // the results as they were.
    auto device = plm::Device::Open(m_szDevicePath, plm::DeviceAccess::Read);
    if (!device) {
        plm::ShowMessageBox(nullptr, "Open device failed.", "", kMbIconWarning);
        return 0;
    }
    Fat32Geometry g;
    const bool usable = DescribeFat16(m_FatBoot, 0, g);
    FatTreeBuilder builder(*device, g, 0, nullptr);
    if (!builder.Ready()) return 0;

    const std::string name = ClearFatTreeForVolume("FAT16");
    FatTreeNode* volume = NewRecord<FatTreeNode>();
    if (!volume) FatalOutOfMemory();
    std::memcpy(volume->szName, name.data(), std::min(name.size(), sizeof volume->szName - 1));
    volume->nAttribute = kAttrFolder;
    volume->pParent = m_pFatHolder;
    m_pFatHolder->pFirstChild = volume;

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
