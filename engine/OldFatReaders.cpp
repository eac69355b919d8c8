// The older FAT readers for a partition addressed on a physical disk: a boot
// reader, chain collectors, a folder reader, root-level builders and a tree
// clearer. No path of the program calls them. They read through the same
// decoders, geometry checks and chain walks as the current scans (opened
// for reading only, every chain bounded and cycle-free), and differ only in
// where they keep the boot sector (m_OldFatBoot) and how the disk is named.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "engine/Fat16Chain.h"
#include "engine/FatTreeBuilder.h"
#include "engine/FoundTreeItems.h"
#include "engine/OldVolumeList.h"
#include "engine/RecoveryEngine.h"
#include "platform/Device.h"
#include "platform/framework/Afx.h"

namespace {

// For disk 3 this gives "\\.\PHYSICALDRIVE3"; 32 bytes hold any int.
std::string DiskPath(int disk) {
    char path[32];
    std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", disk);
    return path;
}

// Reads the FAT16 or FAT32 geometry out of the boot sector for the partition at `offset`; false
// when the decoder rejects it.
bool OldGeometry(const FatBootSector& boot, bool fat16, uint64_t offset, Fat32Geometry& g) {
    return fat16 ? DescribeFat16(boot, offset, g) : DescribeFat32(boot, offset, g);
}

} // namespace

// A result of 1 returns at once and leaves the derived offsets as they were. Any other result
// derives the byte sizes from m_OldFatBoot. Each field is widened as unsigned 32 bits before the
// 64-bit multiply, so nothing wraps. With 512-byte sectors, 32 reserved sectors and 2 FATs of
// 1,000 sectors, the FAT starts at 16,384 and the data at 16,384 + 2·1,000·512 = 1,040,384.
int CRecoveryEngine::ReadOldFatBootSector(const char* devicePath, uint64_t partitionOffset, bool fat16) {
    const int result = ReadFatBootSectorAt(devicePath, partitionOffset,
                                           fat16 ? FatBootLayout::Fat16 : FatBootLayout::Fat32, m_OldFatBoot);
    if (result == 1) return 1;
    const uint64_t bps = static_cast<uint32_t>(m_OldFatBoot.nBytesPerSector);
    const uint64_t perFat = static_cast<uint32_t>(fat16 ? m_OldFatBoot.nSectorsPerFat16 : m_OldFatBoot.nSectorsPerFat32);
    // The volume size uses nTotalSectors32 for both layouts.
    m_qwVolumeBytes = uint64_t(static_cast<uint32_t>(m_OldFatBoot.nTotalSectors32)) * bps;
    m_qwFatOffset = uint64_t(static_cast<uint32_t>(m_OldFatBoot.nReservedSectors)) * bps;
    m_qwDataOffset = m_qwFatOffset + uint64_t(static_cast<uint32_t>(m_OldFatBoot.nFatCount)) * perFat * bps;
    return result;
}

// The geometry comes from m_OldFatBoot, so ReadOldFatBootSector must run first. Returns 0 for a
// null head, rejected geometry, or a device or buffer that cannot be had; otherwise it returns
// CollectFatChain's result. The buffer is freed on return.
int CRecoveryEngine::GetOldFatChain(int disk, uint64_t partitionOffset, bool fat16, ClusterLink* head,
                                    uint64_t start) {
    Fat32Geometry g;
    if (!head || !OldGeometry(m_OldFatBoot, fat16, partitionOffset, g)) return 0;
    auto device = plm::Device::Open(DiskPath(disk).c_str(), plm::DeviceAccess::Read);
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[kFatIoBytes]);
    if (!device || !window) return 0;
    return CollectFatChain(*device, g, head, start, window.get());
}

int CRecoveryEngine::ClearOldFatTree() {
    if (!m_pFatHolder) return 0;
    ClearFatTreeForVolume("");
    return 2;
}

// The old tree is cleared only after the boot read, the device and the builder all succeed, so any
// earlier failure keeps it. The volume node is made even when the geometry is unusable, but gets
// no root entries then. FAT16 passes root cluster 0.
int CRecoveryEngine::BuildOldFatPartitionTree(int disk, uint64_t partitionOffset, bool fat16, const char* displayText) {
    if (!m_pFatHolder) return 0;
    const std::string path = DiskPath(disk);
    const int boot = ReadOldFatBootSector(path.c_str(), partitionOffset, fat16);
    if (boot == 1) return 0;
    auto device = plm::Device::Open(path.c_str(), plm::DeviceAccess::Read);
    if (!device) return 0;
    Fat32Geometry g;
    const bool usable = boot == 0 && OldGeometry(m_OldFatBoot, fat16, partitionOffset, g);
    FatTreeBuilder builder(*device, g, fat16 ? 0 : static_cast<uint32_t>(m_OldFatBoot.nRootCluster), nullptr);
    if (!builder.Ready()) return 0;
    ClearOldFatTree();
    FatTreeNode* root = NewFatVolumeNode(m_pFatHolder, displayText ? displayText : "");
    if (usable) builder.ReadRootLevel(root, false);
    return 2;
}

// Works only on m_pCurrentFat, and only while that folder has no children. After ParseFolder
// returns 2, each child takes `checked`, and each child folder gets a tree item with a placeholder
// item under it.
int CRecoveryEngine::ReadOldFatFolder(int disk, uint64_t partitionOffset, bool fat16, uint8_t checked,
                                      CTreeCtrl* tree, _TREEITEM* item) {
    FatTreeNode* folder = m_pCurrentFat;
    if (!folder || folder->pFirstChild) return 0;
    Fat32Geometry g;
    if (!OldGeometry(m_OldFatBoot, fat16, partitionOffset, g)) return 0;
    auto device = plm::Device::Open(DiskPath(disk).c_str(), plm::DeviceAccess::Read);
    if (!device) return 0;
    FatTreeBuilder builder(*device, g, fat16 ? 0 : static_cast<uint32_t>(m_OldFatBoot.nRootCluster), nullptr);
    if (!builder.Ready() || builder.ParseFolder(folder) != 2) return 0;
    for (FatTreeNode* c = folder->pFirstChild; c; c = c->pNextSibling) {
        c->bChecked = checked;
        if (tree && c->nAttribute == kAttrFolder)
            InsertPlaceholder(*tree, InsertFolderItem(*tree, item, c->szName, c->bDeleted != 0));
    }
    return 2;
}

// Accepts only decimal digits: null or any other character gives -1, and an empty string gives 0.
// The check keeps results at most INT64_MAX: "9223372036854775807" passes, while "…808" fails
// because 922337203685477580 > (INT64_MAX − 8)/10 = 922337203685477579.
int64_t ParseDecimalText(const char* text) {
    if (!text) return -1;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (uint64_t(INT64_MAX) - digit) / 10) return -1;  // too large to tell from -1
        value = value * 10 + digit;
    }
    return static_cast<int64_t>(value);
}
