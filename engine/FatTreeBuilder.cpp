/*
 * Builds a FAT folder tree from directory entries. ReadRootLevel lists the root and ParseFolder
 * lists one folder's children. Each reads clusters through FatDirectoryReader into a NodeList,
 * which Attach hangs under the parent after renaming duplicates. A FatTreeRecord, the caller's or
 * the builder's own, holds every directory cluster parsed so that each cluster feeds one folder
 * only. It also caches which root entry reads each shared directory. Chain walks the FAT through
 * m_table, bounded by MaxFolderClusters, and progress is counted in sectors. After a parse, each
 * child folder's bDirDataLost records whether a later ParseFolder may read it.
 */
#include "engine/FatTreeBuilder.h"

#include <new>

#include "engine/FatDuplicateNames.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/ScanFilter.h"
#include "fat/format/FatDirectoryReader.h"
#include "fat/format/FatFolderClusters.h"
#include "platform/Device.h"

namespace {

// Hangs the list from `first` under `parent` and renames duplicate names.
void Attach(FatTreeNode* parent, FatTreeNode* first) {
    // The counter is local to each call, so renames number from 0 within every list attached.
    int renames = 0;
    RenameFatDuplicates(first, &renames);
    // Cleared so that the first child never keeps a link to a node outside this list.
    if (first) first->pPrevSibling = nullptr;
    for (FatTreeNode* n = first; n; n = n->pNextSibling) n->pParent = parent;
    parent->pFirstChild = first;
}

// Keeps siblings in reading order with links both ways; first stays null for an empty list.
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
                               std::atomic<uint64_t>* progress, FatTreeRecord* record)
    : m_device(device), m_g(geometry), m_rootCluster(rootCluster), m_progress(progress),
      m_buffer(new (std::nothrow) uint8_t[kFatIoBytes]), m_record(record ? record : &m_ownRecord),
      m_parsed(&m_record->parsed) {}

void FatTreeBuilder::Add(uint64_t amount) {
    if (m_progress) *m_progress += amount;
}

std::vector<uint64_t> FatTreeBuilder::Chain(uint64_t first) {
    std::vector<uint64_t> out;
    // Bounded by MaxFolderClusters, so a looping or overlong chain stops at the most a folder can
    // fill.
    if (!WalkFatChain(m_device, m_g, m_table, first, FatChainRulesOf(m_g, MaxFolderClusters(m_g)),
                      [&](uint64_t cluster) { out.push_back(cluster); }))
        FatalOutOfMemory();
    return out;
}

std::vector<uint64_t> FatTreeBuilder::Unparsed(const std::vector<uint64_t>& clusters) {
    std::vector<uint64_t> out;
    for (uint64_t c : clusters) {
        // A directory cluster is parsed for one folder only.
        if (!m_parsed->Insert(c)) {
            if (m_parsed->Failed()) FatalOutOfMemory();
            continue;
        }
        out.push_back(c);
        // Progress in sectors: a 4096-byte cluster with 512-byte sectors adds 8.
        Add(m_g.clusterBytes / m_g.bytesPerSector);
    }
    return out;
}

FatTreeNode* FatTreeBuilder::NodeFromEntry(plm::ByteView e, const std::string& longName, bool folder) const {
    FatTreeNode* node = NewRecord<FatTreeNode>();
    if (!node) FatalOutOfMemory();
    // A long name, when one was gathered, takes the place of the short name.
    SetFatNodeName(node, longName.empty() ? FatShortName(e) : longName);
    FatEntryExtension(e, node->szExt);
    node->qwFirstCluster = FatEntryFirstCluster(e);
    node->bDeleted = FatEntryIsDeleted(e) ? 1 : 0;
    node->nAttribute = folder ? kAttrFolder : kAttrFile;
    // Folders get size 0 whatever their entry's size field holds.
    node->qwSize = folder ? 0 : FatEntrySize(e);
    return node;
}

bool FatTreeBuilder::DirectoryIsTheEntrys(const FatTreeNode* folder) {
    const uint64_t cluster = folder->qwFirstCluster;
    // The FAT32 root is read once, as the root.
    if (m_g.RootIsChain() && cluster == m_rootCluster) return false;
    uint64_t dotDot = 0;
    // dotDot receives the cluster named by the directory's ".." entry.
    if (!BeginsWithDotEntries(m_device, m_g, cluster, &dotDot)) return false;
    // A live folder whose cluster begins with dot entries is accepted as is. A deleted one must
    // also name its parent's cluster in "..".
    if (!folder->bDeleted) return true;
    const uint64_t parentCluster = folder->pParent ? folder->pParent->qwFirstCluster : 0;
    if (dotDot == parentCluster) return true;
    // A folder of a FAT32 root may name the root cluster in ".." where its parent node has first
    // cluster 0.
    return parentCluster == 0 && m_g.RootIsChain() && dotDot == m_rootCluster;
}

FatTreeBuilder::Readers FatTreeBuilder::DirectoryReaders(const FatTreeNode* parent) {
    Readers readers;
    for (const FatTreeNode* c = parent ? parent->pFirstChild : nullptr; c; c = c->pNextSibling) {
        if (c->nAttribute != kAttrFolder) continue;
        auto [at, added] = readers.emplace(c->qwFirstCluster, c);
        // A live entry goes before deleted ones that name its cluster.
        if (!added && at->second->bDeleted && !c->bDeleted) at->second = c;
    }
    return readers;
}

int FatTreeBuilder::ReadRootLevel(FatTreeNode* volume, bool liveFiles) {
    if (!Ready() || !volume) return 0;
    NodeList list;
    auto visit = [&](plm::ByteView e, const std::string& longName) {
        const FatEntryRole role = FatEntryRoleOf(FatEntryAttribute(e));
        if (role != FatEntryRole::Folder && role != FatEntryRole::File) return;
        const bool isFolder = role == FatEntryRole::Folder;
        const bool deleted = FatEntryIsDeleted(e);
        // Live files are listed only when liveFiles is set; folders are listed live or deleted.
        if (!isFolder && !liveFiles && !deleted) return;
        if (deleted && !FatDeletedEntryPlausible(e, m_g, isFolder)) return;
        FatTreeNode* node = NodeFromEntry(e, longName, isFolder);
        if (!isFolder) {
            DecodeFatEntryTimes(e, node->anTimes);
            // Progress advances by whole sectors of the file's size.
            Add(node->qwSize / m_g.bytesPerSector);
        }
        list.Append(node);
    };
    FatDirectoryReader reader(m_device, m_g, m_buffer.get());
    // A FAT32 root is a cluster chain; a FAT12/16 root is a fixed region at rootStart.
    if (m_g.RootIsChain()) {
        // The root is parsed here once; a folder entry that points into it is not parsed again.
        reader.ForEachShortEntry(Unparsed(Chain(m_rootCluster)), visit);
    } else {
        reader.ForEachShortEntryInRegion(m_g.rootStart, m_g.rootBytes, visit);
    }
    Attach(volume, list.first);
    return 2;
}

int FatTreeBuilder::ParseFolder(FatTreeNode* folder, FatScanKind kind) {
    if (!Ready()) return 0;
    // A folder already loaded, one that is not a folder, or one with lost directory data returns 2
    // without reading.
    if (!folder || folder->pFirstChild || folder->nAttribute != kAttrFolder || folder->bDirDataLost) return 2;
    const uint64_t first = folder->qwFirstCluster;
    if (m_parsed->Contains(first) || !DirectoryIsTheEntrys(folder)) return 2;
    // Folders of the root keep their directory-data-lost flag clear, so
    // which root entry reads a shared directory is asked here.
    const FatTreeNode* parent = folder->pParent;
    // A parent whose first cluster is 0 is taken as the root level; the readers of its shared
    // directories are computed once per parent and cached in the record.
    if (parent && parent->qwFirstCluster == 0) {
        if (m_record->rootReadersOf != parent) {
            m_record->rootReaders = DirectoryReaders(parent);
            m_record->rootReadersOf = parent;
        }
        const auto reader = m_record->rootReaders.find(first);
        // Another root entry reads this directory, so this one gets no children.
        if (reader != m_record->rootReaders.end() && reader->second != folder) return 2;
    }

    std::vector<uint64_t> clusters = Chain(first);
    // A deleted folder's chain may grow by following free clusters before already-parsed clusters
    // are dropped.
    AppendFreedFolderClusters(m_device, m_g, m_buffer.get(), clusters);
    clusters = Unparsed(clusters);

    const bool full = kind == FatScanKind::Full;
    NodeList list;
    FatDirectoryReader reader(m_device, m_g, m_buffer.get());
    reader.ForEachShortEntry(clusters, [&](plm::ByteView e, const std::string& longName) {
        const FatEntryRole role = FatEntryRoleOf(FatEntryAttribute(e));
        if (role != FatEntryRole::File && role != FatEntryRole::Folder) return;
        const bool isFolder = role == FatEntryRole::Folder;
        // A file cannot outlive its folder: below a deleted folder every entry is deleted.
        const bool deleted = folder->bDeleted || FatEntryIsDeleted(e);
        // Live files are what the user still has.
        if (!full && !isFolder && !deleted) return;
        if (deleted && !FatDeletedEntryPlausible(e, m_g, isFolder)) return;
        // An entry that leads back up the tree would make the walk endless.
        if ((full || isFolder) && FatClusterOnAncestorLine(folder, FatEntryFirstCluster(e))) return;
        if (!isFolder && full) {
            const uint64_t size = FatEntrySize(e);
            // Full scans skip empty files; they also add their size to progress.
            if (size == 0) return;
            Add(size / m_g.bytesPerSector);
        }
        FatTreeNode* node = NodeFromEntry(e, longName, isFolder);
        DecodeFatEntryTimes(e, node->anTimes);
        // Set again because entries below a deleted folder count as deleted whatever their own
        // mark says.
        node->bDeleted = deleted ? 1 : 0;
        // The scan filter applies only to files of a full scan; a rejected node is freed at once.
        if (!isFolder && full && !MatchesScanFilter(node)) {
            FreeRecord(node);
            return;
        }
        list.Append(node);
    });
    Attach(folder, list.first);
    const Readers readers = DirectoryReaders(folder);
    for (FatTreeNode* n = folder->pFirstChild; n; n = n->pNextSibling)
        if (n->nAttribute == kAttrFolder)
            n->bDirDataLost = readers.at(n->qwFirstCluster) == n && DirectoryIsTheEntrys(n) ? 0 : 1;
    return 2;
}
