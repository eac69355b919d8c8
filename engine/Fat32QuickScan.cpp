// The quick scan of a FAT32 volume opened by drive letter: its boot sector,
// its FAT32 chains, and the root level of its tree (every folder, live or
// deleted, and every deleted file). Folders are read later, one at a time,
// when the found-files tree opens them. Runs on the interface thread.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/ErrorBox.h"
#include "engine/Fat32Chain.h"
#include "engine/FatDirectoryReader.h"
#include "engine/FatDuplicateNames.h"
#include "engine/FatStructures.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DriveQueries.h"
#include "platform/MessageBoxSeam.h"

namespace {

void ShowOpenDeviceFailed() { plm::ShowMessageBox(nullptr, "Open device failed.", "", kMbIconWarning); }

void SetName(FatTreeNode* node, const std::string& name) {
    std::memset(node->szName, 0, sizeof node->szName);
    std::memcpy(node->szName, name.data(), std::min(name.size(), sizeof node->szName - 1));
}

FatTreeNode* NewFatNode() {
    FatTreeNode* node = NewRecord<FatTreeNode>();
    if (!node) FatalOutOfMemory();
    return node;
}

// The root level keeps every folder and every deleted file; live files are
// what the user still has.
FatTreeNode* RootLevelNode(plm::ByteView e, const std::string& longName) {
    const FatEntryRole role = FatEntryRoleOf(FatEntryAttribute(e));
    const bool deleted = FatEntryIsDeleted(e);
    const bool folder = role == FatEntryRole::Folder;
    if (!folder && !(role == FatEntryRole::File && deleted)) return nullptr;
    FatTreeNode* node = NewFatNode();
    SetName(node, longName.empty() ? FatShortName(e) : longName);
    FatEntryExtension(e, node->szExt);
    node->qwFirstCluster = FatEntryFirstCluster(e);
    node->bDeleted = deleted ? 1 : 0;
    if (folder) {
        node->nAttribute = kAttrFolder;
    } else {
        node->nAttribute = kAttrFile;
        node->qwSize = FatEntrySize(e);
        DecodeFatEntryTimes(e, node->anTimes);
    }
    return node;
}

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

int CRecoveryEngine::ReadFat32BootSector() {
    auto device = plm::Device::Open(m_szDevicePath, plm::DeviceAccess::Read);
    if (!device) {
        ShowOpenDeviceFailed();
        return 1;
    }
    uint8_t sector[512];
    uint32_t got = ReadDeviceBytes(*device, 0, sector, sizeof sector, 512);
    // A disk of 4,096-byte sectors reads only in whole sectors of its own.
    if (got == 0) got = ReadDeviceBytes(*device, 0, sector, sizeof sector, 4096);
    if (got == 0) return 1;
    DecodeFatBootSector(plm::ByteView(sector, got), FatBootLayout::Fat32, m_FatBoot);
    const uint64_t bps = static_cast<uint32_t>(m_FatBoot.nBytesPerSector);
    m_qwFatOffset = uint64_t(static_cast<uint32_t>(m_FatBoot.nReservedSectors)) * bps;
    m_qwDataOffset = m_qwFatOffset + uint64_t(static_cast<uint32_t>(m_FatBoot.nFatCount)) *
                                         static_cast<uint32_t>(m_FatBoot.nSectorsPerFat32) * bps;
    m_qwVolumeBytes = uint64_t(static_cast<uint32_t>(m_FatBoot.nTotalSectors32)) * bps;
    return CheckFatGeometry(m_FatBoot);
}

std::string CRecoveryEngine::ClearFatTreeForVolume(const char* fileSystem) {
    WalkBelow(m_pFatHolder, [](FatTreeNode*) {}, [](FatTreeNode* n) { FreeRecord(n); });
    m_pFatHolder->pFirstChild = m_pFatHolder->pNextSibling = nullptr;
    m_pFatHolder->pPrevSibling = m_pFatHolder->pParent = nullptr;
    m_pCurrentFat = nullptr;
    m_pCurrentFatParent = nullptr;

    // "e: LABEL (FAT32)" or "(FAT16)": the letter and colon as the device path spells them.
    char label[256] = {};
    const char root[4] = {m_szDevicePath[4], ':', '\\', '\0'};
    plm::VolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
    std::string name;
    name += m_szDevicePath[4];
    name += m_szDevicePath[5];
    name += ' ';
    name += label;
    name += " (";
    name += fileSystem;
    name += ")";
    return name;
}

int CRecoveryEngine::ScanFat32Volume() {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFatIoBytes]);
    if (!buffer || !m_pFatHolder) return 0;
    std::memset(buffer.get(), 0, kFatIoBytes);
    // Opened before anything changes, so that a volume that went away leaves
    // the results as they were.
    auto device = plm::Device::Open(m_szDevicePath, plm::DeviceAccess::Read);
    if (!device) {
        ShowOpenDeviceFailed();
        return 0;
    }

    const std::string name = ClearFatTreeForVolume("FAT32");
    FatTreeNode* volume = NewFatNode();
    SetName(volume, name);
    volume->nAttribute = kAttrFolder;
    volume->pParent = m_pFatHolder;
    m_pFatHolder->pFirstChild = volume;

    Fat32Geometry geometry;
    if (!DescribeFat32(m_FatBoot, 0, geometry)) return 2;
    ClusterLink* chain = NewRecord<ClusterLink>();
    if (!chain) FatalOutOfMemory();
    ReadFat32Chain(chain, static_cast<uint32_t>(m_FatBoot.nRootCluster));

    FatTreeNode* first = nullptr;
    FatTreeNode* last = nullptr;
    FatDirectoryReader reader(*device, geometry, buffer.get());
    reader.ForEachShortEntry(chain, [&](plm::ByteView e, const std::string& longName) {
        FatTreeNode* node = RootLevelNode(e, longName);
        if (!node) return;
        node->pParent = volume;
        node->pPrevSibling = last;
        if (last) last->pNextSibling = node;
        else first = node;
        last = node;
    });
    FreeClusterLinks(chain);
    FreeRecord(chain);

    int renames = 0;
    RenameFatDuplicates(first, &renames);
    volume->pFirstChild = first;
    return 2;
}
