// FAT32 cluster chains: the list of clusters of a file or folder, collected
// from the first FAT in windows of 409,600 bytes.
//
// A chain ends at the end mark 0x0FFFFFFF, at a free entry (0), at any value
// below 2 or past the volume's last cluster (end marks, the bad-cluster mark
// and values with the upper four bits set among them), and at a cluster that
// is already in the list. FAT entries are addressed by byte (4 per entry),
// whatever the sector size.
#pragma once
#include <cstdint>

#include "engine/ClusterLink.h"
#include "engine/FatBootSector.h"
#include "engine/FatStructures.h"

namespace plm {
class Device;
}

// `window` holds 409,600 bytes of the FAT whose first entry is that of
// cluster `windowFirst`. When c's entry lies outside the window: *next = c,
// result -1. Otherwise *next = the entry's full 32-bit value, and the result
// is 2 when next's own entry lies in the same window, else -1.
int Fat32NextClusterInWindow(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next);

// Appends the chain from `start` behind the last element of the list that
// `head` begins (a zeroed head record, cluster 0). The start cluster is
// always listed; the walk begins only when it is a cluster of the volume.
// Returns 0 when the window buffer cannot be had or the device cannot be
// opened ("Open device failed."; nothing appended), else 2.
int GetFat32ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot);

// The walk over an open device with the caller's 409,600-byte window; the
// start cluster is appended first. At most `limit` clusters are listed (0: no
// limit). `windowFirst`, when given, keeps the window's place between walks
// over the same device, so that a walk whose entries the window already
// holds reads nothing: kNoFat32Window before the first walk. Returns 2.
constexpr uint64_t kNoFat32Window = ~uint64_t(0);
int CollectFat32Chain(plm::Device& device, const Fat32Geometry& geometry, ClusterLink* head, uint64_t start,
                      uint8_t* window, uint64_t limit = 0, uint64_t* windowFirst = nullptr);

// Frees every element behind the head and clears the head's links.
void FreeClusterLinks(ClusterLink* head);
// Appends one element behind `tail`; a failed allocation ends the process
// (FatalOutOfMemory). Returns the new element.
ClusterLink* AppendClusterLink(ClusterLink* tail, uint64_t cluster);
