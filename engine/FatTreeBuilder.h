// Builds FAT result trees from a volume on an open device (FAT12, FAT16 and
// FAT32 alike): the root level that the quick FAT16 scan and the full
// partition scans read first, and the folders that the full partition scans
// then parse one by one.
//
// Root level: every folder (live or deleted) and the files of the root
// directory: all of them in a full partition scan, the deleted ones in a
// quick scan. Folders there carry no times and no search filter applies.
//
// A folder parsed in a full partition scan gives a node for every folder
// entry and for every file entry of at least one byte that passes the search
// filter (MatchesScanFilter); everything below a deleted folder counts as
// deleted; a folder whose first cluster no longer begins with "." and ".."
// is marked as having lost its directory data. The walk is bounded however
// the volume is damaged: an entry that points at the cluster of the folder
// or of one of its ancestors makes no node, a directory cluster is parsed for
// one folder only in a scan, and a folder reads at most 65,536 entries.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ClusterSet.h"
#include "engine/Fat32Chain.h"
#include "engine/FatStructures.h"
#include "engine/FatTreeNode.h"
#include "platform/ByteView.h"

namespace plm {
class Device;
}

class FatTreeBuilder {
public:
    // `geometry` comes from DescribeFat32 or DescribeFat16 (entryBits tells
    // them apart); `rootCluster` is the FAT32 root's first cluster.
    // `progress` (may be null) grows by the sectors of every directory
    // cluster read and of every file entry met.
    FatTreeBuilder(plm::Device& device, const Fat32Geometry& geometry, uint64_t rootCluster,
                   std::atomic<uint64_t>* progress);
    FatTreeBuilder(const FatTreeBuilder&) = delete;
    FatTreeBuilder& operator=(const FatTreeBuilder&) = delete;

    // False when the read buffers could not be had.
    bool Ready() const { return m_buffer && m_fat; }

    // Hangs the root level under `volume`, which has no children yet;
    // `liveFiles` keeps live files too. 2 done, 0 no buffers.
    int ReadRootLevel(FatTreeNode* volume, bool liveFiles);
    // Parses a folder that has no children yet. 2 done (also when the folder
    // has no usable directory), 0 no buffers.
    int ParseFolder(FatTreeNode* folder);

private:
    // The chain from `first`, at most the clusters a folder can fill.
    std::vector<uint64_t> Chain(uint64_t first);
    FatTreeNode* NodeFromEntry(plm::ByteView entry, const std::string& longName, bool folder) const;
    void Add(uint64_t amount);

    plm::Device& m_device;
    Fat32Geometry m_g;
    uint64_t m_rootCluster;
    std::atomic<uint64_t>* m_progress;
    std::unique_ptr<uint8_t[]> m_buffer;  // a directory cluster or the root region
    std::unique_ptr<uint8_t[]> m_fat;     // FAT32: the chain window; FAT12/16: the whole table
    uint32_t m_fatBytes = 0;
    bool m_fatRead = false;
    uint64_t m_windowFirst = kNoFat32Window;  // FAT32: where the chain window lies
    ClusterSet m_parsed;                  // directory clusters already parsed
};
