// Loading one folder of a quick FAT32 or FAT12/16 scan when the user opens it in
// the found-files tree: the quick scans build the root level only, and each
// folder's directory is read from the volume the first time it is opened.
//
// A folder's directory is its cluster chain. A deleted folder's FAT entries
// are free, so its chain is only its first cluster; the free clusters that
// follow it are read on while they hold directory entries, the way an
// unfragmented deleted file is brought back, so that a large deleted folder
// keeps all its files.
//
// Every walk is bounded, so that a crafted volume cannot make the tree grow
// without end: a folder reads at most the 65,536 entries a FAT folder can
// hold; a folder entry that points at the folder itself or at one of its
// ancestors makes no node; and a directory cluster is read for one folder of
// the tree only, however many folder entries point at it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "engine/ClusterSet.h"
#include "engine/Fat16Chain.h"
#include "engine/Fat32Chain.h"
#include "engine/FatDirectoryReader.h"
#include "engine/FatDuplicateNames.h"
#include "engine/FatFolderClusters.h"
#include "engine/FatStructures.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "platform/ByteView.h"
#include "platform/Device.h"

namespace {

// The FAT entries of `count` clusters from `first` (0 for entries the FAT
// does not hold or that cannot be read), for entries of 12, 16 or 32 bits.
std::vector<uint32_t> ReadFatEntries(plm::Device& device, const Fat32Geometry& g, uint64_t first, uint64_t count) {
    std::vector<uint32_t> out(count, 0);
    // Read from an even cluster, where 12-bit entries begin on a whole byte.
    const uint64_t base = first & ~uint64_t(1);
    const uint64_t from = g.fatStart + base * g.entryBits / 8;
    if (count == 0 || from >= g.fatEnd) return out;
    const uint64_t want = (first - base + count) * g.entryBits / 8 + 2;
    const uint64_t bytes = std::min<uint64_t>(want, g.fatEnd - from);
    std::vector<uint8_t> raw(static_cast<size_t>(bytes), 0);
    ReadDeviceBytes(device, from, raw.data(), static_cast<uint32_t>(bytes), g.readUnit);
    const plm::ByteView table(raw.data(), raw.size());
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (FatEntryFromTable(table, g.entryBits, first + i - base, value)) out[i] = value;
    }
    return out;
}

// The clusters after a deleted folder's first cluster that go on with its
// directory. A folder that grew after other files were written continues
// past their clusters, so clusters in use and the first clusters of other
// folders are stepped over; the first free cluster that holds no directory
// entries ends the folder. At most four times the folder's largest size is
// looked at.
void AppendFollowingClusters(plm::Device& device, const Fat32Geometry& g, uint64_t first, uint64_t limit,
                             uint8_t* buffer, std::vector<uint64_t>& clusters) {
    const uint32_t size = g.clusterBytes;
    uint64_t pos = 0;
    if (!g.ClusterOffset(first, pos)) return;
    std::memset(buffer, 0, size);
    ReadDeviceBytes(device, pos, buffer, size, g.readUnit);
    if (FatClusterHasEndEntry(plm::ByteView(buffer, size))) return;
    const uint64_t span = limit * 4;
    const std::vector<uint32_t> entries = ReadFatEntries(device, g, first, span + 1);
    if (entries.empty() || entries[0] != 0) return;  // a live chain that simply ends here
    for (uint64_t i = 1; i <= span && clusters.size() < limit; ++i) {
        const uint64_t c = first + i;
        if (!g.HasCluster(c) || !g.ClusterOffset(c, pos)) break;
        if (entries[i] != 0) continue;
        std::memset(buffer, 0, size);
        ReadDeviceBytes(device, pos, buffer, size, g.readUnit);
        const FatFollowingCluster follows = ClassifyFollowingCluster(plm::ByteView(buffer, size));
        if (follows == FatFollowingCluster::OtherFolder) continue;
        if (follows == FatFollowingCluster::No) break;
        clusters.push_back(c);
        if (follows == FatFollowingCluster::YesAndEnds) break;
    }
}

ClusterSet& FolderClusters(CRecoveryEngine& engine) {
    const FatTreeNode* tree = engine.m_pFatHolder ? engine.m_pFatHolder->pFirstChild : nullptr;
    if (!engine.m_pFolderClusters || engine.m_pFolderClustersTree != tree) {
        engine.m_pFolderClusters = std::make_shared<ClusterSet>();
        engine.m_pFolderClustersTree = tree;
    }
    return *engine.m_pFolderClusters;
}

} // namespace

int CRecoveryEngine::LoadFatFolder(FatTreeNode* folder, bool fat16, uint8_t loadChecked) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFatIoBytes]);
    if (!buffer) return 0;
    std::memset(buffer.get(), 0, kFatIoBytes);
    // A folder is read once; its nodes stay as the user left them.
    if (!folder || folder->pFirstChild || folder->nAttribute != kAttrFolder) return 2;
    Fat32Geometry g;
    if (!(fat16 ? DescribeFat16(m_FatBoot, 0, g) : DescribeFat32(m_FatBoot, 0, g))) return 2;
    // A volume that cannot be opened reads like an unusable directory.
    auto device = plm::Device::Open(m_szDevicePath, plm::DeviceAccess::Read);
    if (!device) return 2;
    const uint64_t first = folder->qwFirstCluster;
    if (!BeginsWithDotEntries(*device, g, first)) return 2;

    // The chain is collected no further than a folder can reach, whatever
    // the FAT says, and with the device and buffer already at hand.
    const uint64_t limit = MaxFolderClusters(g);
    ClusterLink chainHead{};
    CollectFatChain(*device, g, &chainHead, first, buffer.get(), limit);
    std::vector<uint64_t> chain;
    for (const ClusterLink* l = chainHead.pNextLink; l; l = l->pNextLink) chain.push_back(l->qwCluster);
    FreeClusterLinks(&chainHead);
    if (chain.size() == 1) AppendFollowingClusters(*device, g, first, limit, buffer.get(), chain);

    ClusterSet& read = FolderClusters(*this);
    ClusterLink* head = NewRecord<ClusterLink>();
    if (!head) FatalOutOfMemory();
    ClusterLink* tail = head;
    for (uint64_t c : chain)
        if (read.Insert(c)) tail = AppendClusterLink(tail, c);

    FatTreeNode* firstNode = nullptr;
    FatTreeNode* last = nullptr;
    FatDirectoryReader reader(*device, g, buffer.get());
    reader.ForEachShortEntry(head, [&](plm::ByteView e, const std::string& longName) {
        const FatEntryRole role = FatEntryRoleOf(FatEntryAttribute(e));
        if (role != FatEntryRole::Folder && role != FatEntryRole::File) return;
        const bool deletedEntry = FatEntryIsDeleted(e);
        const bool isFolder = role == FatEntryRole::Folder;
        // Live files are what the user still has.
        if (!isFolder && !deletedEntry) return;
        const uint64_t cluster = FatEntryFirstCluster(e);
        if (isFolder && FatClusterOnAncestorLine(folder, cluster)) return;
        FatTreeNode* node = NewRecord<FatTreeNode>();
        if (!node) FatalOutOfMemory();
        SetFatNodeName(node, longName.empty() ? FatShortName(e) : longName);
        FatEntryExtension(e, node->szExt);
        node->qwFirstCluster = cluster;
        node->nAttribute = isFolder ? kAttrFolder : kAttrFile;
        node->qwSize = isFolder ? 0 : FatEntrySize(e);
        node->bDeleted = (folder->bDeleted || deletedEntry) ? 1 : 0;
        node->bDirDataLost = isFolder && !BeginsWithDotEntries(*device, g, cluster) ? 1 : 0;
        DecodeFatEntryTimes(e, node->anTimes);
        node->bChecked = loadChecked ? 1 : 0;
        node->pParent = folder;
        node->pPrevSibling = last;
        if (last) last->pNextSibling = node;
        else firstNode = node;
        last = node;
    });
    FreeClusterLinks(head);
    FreeRecord(head);

    int renames = 0;
    RenameFatDuplicates(firstNode, &renames);
    folder->pFirstChild = firstNode;
    // Files that arrive checked count as chosen, with their bytes, as if the
    // user had ticked them one by one.
    if (loadChecked)
        for (FatTreeNode* n = firstNode; n; n = n->pNextSibling)
            if (n->nAttribute == kAttrFile) {
                ++g_qwSelectedCount;
                g_qwSelectedBytes += n->qwSize;
            }
    return 2;
}
