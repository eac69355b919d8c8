// The chain routines that collect a FAT cluster chain into a ClusterLink
// list (a zeroed head record, cluster 0, then one element per cluster in
// chain order), over the one walk of fat/format/FatChain.h. Where a chain ends is
// said there; the FAT32 twin takes its entries' 32 bits whole, so a value
// with the upper four bits set ends the chain.
#pragma once
#include <cstdint>

#include "engine/ClusterLink.h"
#include "fat/format/FatBootSector.h"
#include "fat/format/FatChain.h"
#include "fat/format/FatStructures.h"

namespace plm {
class Device;
}

// Appends the chain from `start` behind the last element of the list that
// `head` begins. The start cluster is always listed; the walk begins only
// when it is a cluster of the volume. Returns 0 when the window buffer
// cannot be had or the device cannot be opened ("Open device failed.";
// nothing appended), else 2.
int GetFat32ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot);

// Both twins: the boot sector read with the given layout's geometry
// (DescribeFat32 or DescribeFat16). A boot sector whose geometry is refused
// lists the start cluster alone.
int GetFatClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                       const FatBootSector& boot, FatBootLayout layout);

// The chain from `start` on an open device of any width, with the caller's
// 409,600-byte window (its contents are overwritten). At most `limit`
// clusters (0: no limit). Returns 2.
int CollectFatChain(plm::Device& device, const Fat32Geometry& geometry, ClusterLink* head, uint64_t start,
                    uint8_t* window, uint64_t limit = 0);
// The same over a FAT window the caller keeps (it may hold the entries
// already, and keeps them for the caller's further look-ups).
int CollectFatChain(plm::Device& device, const Fat32Geometry& geometry, ClusterLink* head, uint64_t start,
                    FatTableWindow& table, uint64_t limit = 0);

// Frees every element behind the head and clears the head's links.
void FreeClusterLinks(ClusterLink* head);
// Appends one element behind `tail`; a failed allocation ends the process
// (FatalOutOfMemory). Returns the new element.
ClusterLink* AppendClusterLink(ClusterLink* tail, uint64_t cluster);
