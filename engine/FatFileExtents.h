// The data of one FAT32 file as byte ranges on the device, for the recovery
// writers and the preview.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/ClusterLink.h"
#include "engine/ExtentCopy.h"
#include "fat/FatStructures.h"

namespace plm {
class Device;
}

// The chain behind `head` as ranges of consecutive clusters, up to the first
// cluster that is not one of the volume's (below 2 or past the last; such a
// cluster is never read). When `continueFreed` is set and the chain ends
// before `size`, the clusters that follow its last one are taken in order up
// to the size: the FAT entries of a deleted file are zero, so its chain is
// only its first cluster, and its data most often lies on unbroken.
std::vector<ByteExtent> FatFileExtents(const Fat32Geometry& geometry, const ClusterLink* head, uint64_t size,
                                       bool continueFreed);

// True when the FAT entry of `cluster` is 0 (free): the file that starts
// there was deleted. False for a cluster outside the volume or an entry that
// cannot be read. Entries of 12, 16 or 32 bits, as the geometry says.
bool IsFatClusterFree(plm::Device& device, const Fat32Geometry& geometry, uint64_t cluster);
