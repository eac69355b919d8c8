// FAT12 and FAT16 volumes: where their parts lie, their FAT entries, and
// their cluster chains.
//
// Layout: the FATs follow the reserved sectors; the root directory is a
// fixed region after the FATs, and cluster 2 begins where it ends. The
// region fills whole sectors: a root of 500 entries (16,000 bytes) takes 32
// sectors of 512 bytes, not 31, or every cluster would be read one sector
// early. A volume with fewer than 4,085 clusters is FAT12 whatever the type
// text of its boot sector says, and its entries are 12 bits wide.
//
// A chain ends at an end mark, at a free entry, at any value below 2 or past
// the volume's last cluster (the bad-cluster mark among them), and at a
// cluster that is already in the list.
#pragma once
#include <cstdint>

#include "engine/ClusterLink.h"
#include "engine/FatBootSector.h"
#include "engine/FatStructures.h"
#include "platform/ByteView.h"

namespace plm {
class Device;
}

// The geometry of a FAT12 or FAT16 volume at `partitionOffset`, with
// entryBits 12 or 16 and the root region; false when CheckFatGeometry
// refuses the boot sector.
bool DescribeFat16(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& geometry);

// The FAT entry of `cluster` from FAT bytes that begin with the entry of
// cluster 0, for entries of 12, 16 or 32 bits (32-bit entries without their
// upper four bits). False when the bytes do not hold the entry.
bool FatEntryFromTable(plm::ByteView table, uint32_t entryBits, uint64_t cluster, uint32_t& value);

// The FAT entry of `cluster` read from the first FAT on the device. False
// for a cluster outside the volume or an entry that cannot be read.
bool ReadFatEntry(plm::Device& device, const Fat32Geometry& geometry, uint64_t cluster, uint32_t& value);

// `window` holds 409,600 bytes of a FAT16 FAT whose first entry is that of
// cluster `windowFirst`. When c's entry lies outside the window: *next = c,
// result -1. Otherwise *next = the entry, and the result is 2 when next's
// own entry lies in the same window, else -1.
int NextFat16Cluster(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next);

// Reads the part of the first FAT that holds the entries of clusters 0 to
// the last cluster into `table` (409,600 bytes; a FAT12/16 FAT never needs
// more). Returns the bytes the table holds; what could not be read is zero.
uint32_t ReadFat16Table(plm::Device& device, const Fat32Geometry& geometry, uint8_t* table);

// Appends the chain from `start`, taken from a table that ReadFat16Table
// filled, behind the last element of the list `head` begins. The start
// cluster is always listed; the walk begins only when it is a cluster of the
// volume. At most `limit` clusters are listed (0: no limit).
void CollectFat16Chain(const Fat32Geometry& geometry, const uint8_t* table, uint32_t tableBytes, ClusterLink* head,
                       uint64_t start, uint64_t limit = 0);

// The chain on the device: 0 when the table buffer cannot be had or the
// device cannot be opened ("Open device failed."; nothing appended), else 2.
int GetFat16ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot);

// Any FAT volume (12, 16 or 32 bits): a FAT32 boot sector has 0 in its
// 16-bit sectors-per-FAT field, a FAT12/16 one never. The geometry of
// DescribeFat16 or DescribeFat32; false when the boot sector is refused.
bool DescribeFatVolume(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& geometry);

// The chain from `start` on any FAT volume with the caller's 409,600-byte
// window (CollectFat32Chain, or the FAT12/16 table read into the window and
// CollectFat16Chain). At most `limit` clusters (0: no limit). Returns 2.
int CollectFatChain(plm::Device& device, const Fat32Geometry& geometry, ClusterLink* head, uint64_t start,
                    uint8_t* window, uint64_t limit = 0);

// A FAT boot sector of the given layout at byte `offset` of the device into
// `boot`: 0 usable, 1 nothing read (also when the device would not open,
// after "Open device failed."), -1 unusable geometry (CheckFatGeometry).
int ReadFatBootSectorAt(const char* devicePath, uint64_t offset, FatBootLayout layout, FatBootSector& boot);
