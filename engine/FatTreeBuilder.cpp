#include "engine/FatTreeBuilder.h"

#include <new>

#include "engine/Fat16Chain.h"
#include "engine/Fat32Chain.h"
#include "engine/FatDirectoryReader.h"
#include "engine/FatDuplicateNames.h"
#include "engine/FatFolderClusters.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/ScanFilter.h"
#include "platform/Device.h"

namespace {

// Hangs the list from `first` under `parent` and renames duplicate names.
void Attach(FatTreeNode* parent, FatTreeNode* first) {
    int renames = 0;
    RenameFatDuplicates(first, &renames);
    if (first) first->pPrevSibling = nullptr;
    for (FatTreeNode* n = first; n; n = n->pNextSibling) n->pParent = parent;
    parent->pFirstChild = first;
}

struct NodeList {
    FatTreeNode* first = nullptr;
    FatTreeNode* last = nullptr;
    void Append(FatTreeNode* node) {
        node->pPrevSibling = last;
        if (last) last->pNextSibling = node;
        else first = node;
        last = node;
    }
};

} // namespace

FatTreeBuilder::FatTreeBuilder(plm::Device& device, const Fat32Geometry& geometry, uint64_t rootCluster,
                               std::atomic<uint64_t>* progress)
    : m_device(device), m_g(geometry), m_rootCluster(rootCluster), m_progress(progress),
      m_buffer(new (std::nothrow) uint8_t[kFatIoBytes]), m_fat(new (std::nothrow) uint8_t[kFatIoBytes]) {}

void FatTreeBuilder::Add(uint64_t amount) {
    if (m_progress) *m_progress += amount;
}

std::vector<uint64_t> FatTreeBuilder::Chain(uint64_t first) {
    const uint64_t limit = MaxFolderClusters(m_g);
    ClusterLink head{};
    if (m_g.entryBits == 32) {
        CollectFat32Chain(m_device, m_g, &head, first, m_fat.get(), limit, &m_windowFirst);
    } else {
        // A FAT12/16 table is small: it is read once for the whole scan.
        if (!m_fatRead) {
            m_fatBytes = ReadFat16Table(m_device, m_g, m_fat.get());
            m_fatRead = true;
        }
        CollectFat16Chain(m_g, m_fat.get(), m_fatBytes, &head, first, limit);
    }
    std::vector<uint64_t> out;
    for (const ClusterLink* l = head.pNextLink; l; l = l->pNextLink) out.push_back(l->qwCluster);
    FreeClusterLinks(&head);
    return out;
}

FatTreeNode* FatTreeBuilder::NodeFromEntry(plm::ByteView e, const std::string& longName, bool folder) const {
    FatTreeNode* node = NewRecord<FatTreeNode>();
    if (!node) FatalOutOfMemory();
    SetFatNodeName(node, longName.empty() ? FatShortName(e) : longName);
    FatEntryExtension(e, node->szExt);
    node->qwFirstCluster = FatEntryFirstCluster(e);
    node->bDeleted = FatEntryIsDeleted(e) ? 1 : 0;
    node->nAttribute = folder ? kAttrFolder : kAttrFile;
    node->qwSize = folder ? 0 : FatEntrySize(e);
    return node;
}

int FatTreeBuilder::ReadRootLevel(FatTreeNode* volume, bool liveFiles) {
    if (!Ready() || !volume) return 0;
    NodeList list;
    auto visit = [&](plm::ByteView e, const std::string& longName) {
        const FatEntryRole role = FatEntryRoleOf(FatEntryAttribute(e));
        if (role == FatEntryRole::Folder) {
            list.Append(NodeFromEntry(e, longName, true));
        } else if (role == FatEntryRole::File && (liveFiles || FatEntryIsDeleted(e))) {
            FatTreeNode* node = NodeFromEntry(e, longName, false);
            DecodeFatEntryTimes(e, node->anTimes);
            Add(node->qwSize / m_g.bytesPerSector);
            list.Append(node);
        }
    };
    FatDirectoryReader reader(m_device, m_g, m_buffer.get());
    if (m_g.entryBits == 32) {
        ClusterLink head{};
        ClusterLink* tail = &head;
        for (uint64_t c : Chain(m_rootCluster)) {
            // The root is parsed here once; a folder entry that points into it is not parsed again.
            if (!m_parsed.Insert(c)) continue;
            tail = AppendClusterLink(tail, c);
            Add(m_g.clusterBytes / m_g.bytesPerSector);
        }
        reader.ForEachShortEntry(&head, visit);
        FreeClusterLinks(&head);
    } else {
        reader.ForEachShortEntryInRegion(m_g.rootStart, m_g.rootBytes, visit);
    }
    Attach(volume, list.first);
    return 2;
}

int FatTreeBuilder::ParseFolder(FatTreeNode* folder) {
    if (!Ready()) return 0;
    if (!folder || folder->pFirstChild || folder->nAttribute != kAttrFolder) return 2;
    const uint64_t first = folder->qwFirstCluster;
    if (m_parsed.Contains(first) || !BeginsWithDotEntries(m_device, m_g, first)) return 2;

    std::vector<uint64_t> clusters = Chain(first);
    AppendFreedFolderClusters(m_device, m_g, m_buffer.get(), clusters);
    ClusterLink head{};
    ClusterLink* tail = &head;
    for (uint64_t c : clusters) {
        if (!m_parsed.Insert(c)) continue;
        tail = AppendClusterLink(tail, c);
        Add(m_g.clusterBytes / m_g.bytesPerSector);
    }

    NodeList list;
    FatDirectoryReader reader(m_device, m_g, m_buffer.get());
    reader.ForEachShortEntry(&head, [&](plm::ByteView e, const std::string& longName) {
        const FatEntryRole role = FatEntryRoleOf(FatEntryAttribute(e));
        if (role != FatEntryRole::File && role != FatEntryRole::Folder) return;
        const bool isFolder = role == FatEntryRole::Folder;
        // An entry that leads back up the tree would make the walk endless.
        if (FatClusterOnAncestorLine(folder, FatEntryFirstCluster(e))) return;
        if (!isFolder) {
            const uint64_t size = FatEntrySize(e);
            if (size == 0) return;
            Add(size / m_g.bytesPerSector);
        }
        FatTreeNode* node = NodeFromEntry(e, longName, isFolder);
        DecodeFatEntryTimes(e, node->anTimes);
        if (folder->bDeleted) node->bDeleted = 1;
        if (isFolder) {
            node->bDirDataLost = BeginsWithDotEntries(m_device, m_g, node->qwFirstCluster) ? 0 : 1;
        } else if (!MatchesScanFilter(node)) {
            FreeRecord(node);
            return;
        }
        list.Append(node);
    });
    FreeClusterLinks(&head);
    Attach(folder, list.first);
    return 2;
}
