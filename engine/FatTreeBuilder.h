// Builds FAT result trees from a volume on an open device (FAT12, FAT16 and
// FAT32 alike): the root level that the quick scans and the full partition
// scans read first, and the folders below it, which the full partition scans
// parse one by one and the quick scans when the user opens or ticks them.
//
// Root level: every folder (live or deleted) and the files of the root
// directory: all of them in a full partition scan, the deleted ones in a
// quick scan. Folders there carry no times and no search filter applies.
//
// A folder parsed in a full partition scan gives a node for every folder
// entry and for every file entry of at least one byte that passes the search
// filter (MatchesScanFilter); a quick scan keeps deleted files of any size
// and no live ones. In both, everything below a deleted folder counts as
// deleted (a file cannot outlive its folder, whatever its own first byte
// says), a deleted entry that cannot be a file or folder of the volume
// (FatDeletedEntryPlausible) makes no node, and a folder whose first cluster
// does not hold its own directory (fat/format/FatFolderClusters.h: no "." and "..", or
// another entry's directory) is marked as having lost its directory data.
// The walk is bounded however the volume is damaged: an entry that points at
// the cluster of the folder or of one of its ancestors makes no folder node
// (in a full partition scan no file node either), a directory cluster is
// parsed for one folder only, and a folder reads at most 65,536 entries.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/FatTreeNode.h"
#include "engine/FatTreeRecord.h"
#include "fat/format/ClusterSet.h"
#include "fat/format/FatChain.h"
#include "fat/format/FatStructures.h"
#include "platform/ByteView.h"

namespace plm {
class Device;
}

// Which scan a folder is parsed for.
enum class FatScanKind { Quick, Full };

class FatTreeBuilder {
public:
    // `geometry` comes from DescribeFat32 or DescribeFat16 (entryBits tells
    // them apart); `rootCluster` is the FAT32 root's first cluster.
    // `progress` (may be null) grows by the sectors of every directory
    // cluster read and of every file entry met. `record` (may be null: the
    // builder keeps its own) holds what earlier builders of the same tree
    // learnt (FatTreeRecord.h), for a tree that several builders grow one
    // after the other.
    FatTreeBuilder(plm::Device& device, const Fat32Geometry& geometry, uint64_t rootCluster,
                   std::atomic<uint64_t>* progress, FatTreeRecord* record = nullptr);
    FatTreeBuilder(const FatTreeBuilder&) = delete;
    FatTreeBuilder& operator=(const FatTreeBuilder&) = delete;

    // False when the read buffers could not be had.
    bool Ready() const { return m_buffer && m_table.Ready(); }

    // Hangs the root level under `volume`, which has no children yet;
    // `liveFiles` keeps live files too. 2 done, 0 no buffers.
    int ReadRootLevel(FatTreeNode* volume, bool liveFiles);
    // Parses a folder that has no children yet. 2 done (also when the folder
    // has no usable directory), 0 no buffers.
    int ParseFolder(FatTreeNode* folder, FatScanKind kind = FatScanKind::Full);

private:
    // The chain from `first`, at most the clusters a folder can fill.
    std::vector<uint64_t> Chain(uint64_t first);
    // Those of `clusters` no folder has parsed yet, now marked as parsed.
    std::vector<uint64_t> Unparsed(const std::vector<uint64_t>& clusters);
    FatTreeNode* NodeFromEntry(plm::ByteView entry, const std::string& longName, bool folder) const;
    void Add(uint64_t amount);
    // Whether the directory at the folder's first cluster is the one its entry
    // names: "." and ".." there, and for a deleted entry a ".." that names the
    // folder the entry lies in.
    bool DirectoryIsTheEntrys(const FatTreeNode* folder);
    // The folder entry of `parent` that reads the directory at `cluster`.
    using Readers = std::unordered_map<uint64_t, const FatTreeNode*>;
    static Readers DirectoryReaders(const FatTreeNode* parent);

    plm::Device& m_device;
    Fat32Geometry m_g;
    uint64_t m_rootCluster;
    std::atomic<uint64_t>* m_progress;
    std::unique_ptr<uint8_t[]> m_buffer;  // a directory cluster or the root region
    FatTableWindow m_table;               // the FAT bytes the chains are read from, kept between folders
    FatTreeRecord m_ownRecord;
    FatTreeRecord* m_record;              // directory clusters already parsed, the root's readers
    ClusterSet* m_parsed;                 // m_record->parsed
};
