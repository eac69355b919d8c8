// The directory clusters of a FAT folder as a scan reads them (FAT12, FAT16
// and FAT32 alike).
//
// A live folder's directory is its chain. A deleted folder's FAT entries are
// free, so its chain is only its first cluster; the clusters that follow it
// are read on while they are free in the FAT and hold directory entries (the
// way an unfragmented deleted file is brought back), so that a large deleted
// folder keeps all its files. A folder never reads more than the 65,536
// entries a FAT folder can hold.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/FatStructures.h"

namespace plm {
class Device;
}

namespace plm {
class ByteView;
}

// Whether a 32-byte entry can be a directory entry at all (deleted ones included).
bool FatEntryPlausible(plm::ByteView entry);
// Whether a cluster of directory entries holds an end entry.
bool FatClusterHasEndEntry(plm::ByteView cluster);

// What a cluster after a deleted folder's first one is to that folder's
// directory: No when it begins with an end entry or holds something that is
// no directory entry; OtherFolder when it begins with a "." entry (another
// folder's first cluster); Yes when it holds directory entries to its end;
// YesAndEnds when they run up to an end entry.
enum class FatFollowingCluster { No, OtherFolder, Yes, YesAndEnds };
FatFollowingCluster ClassifyFollowingCluster(plm::ByteView cluster);

// The most clusters a folder's directory can fill.
uint64_t MaxFolderClusters(const Fat32Geometry& geometry);

// A usable folder directory begins with a "." and a ".." entry.
bool BeginsWithDotEntries(plm::Device& device, const Fat32Geometry& geometry, uint64_t cluster);

// Appends to `clusters` (which holds the folder's first cluster alone) the
// clusters after it that go on with the directory of a deleted folder: only
// when the first cluster is free in the FAT and holds no end entry, then
// every following cluster while it is free, holds plausible entries and does
// not begin a folder of its own. `buffer` holds one cluster.
void AppendFreedFolderClusters(plm::Device& device, const Fat32Geometry& geometry, uint8_t* buffer,
                               std::vector<uint64_t>& clusters);
