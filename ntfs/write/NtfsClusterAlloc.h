// The writing side of the cluster bitmap: handing out free clusters as a
// runlist by the volume's zones (the MFT zone kept for $MFT's growth, data
// zone 1 above it, data zone 2 below it), giving them back, and setting or
// clearing runs of bits in any bitmap attribute.
#pragma once
#include <cstdint>

#include "ntfs/volume/NtfsRunlist.h"

struct ntfs_attr;
struct ntfs_volume;

// The zone argument of ntfs_cluster_alloc.
constexpr int kNtfsMftZone = 0;
constexpr int kNtfsDataZone = 1;

// Index of the lowest set bit counted from 1; 0 for 0.
int ntfs_ffs(uint32_t value);
// Index of the lowest clear bit counted from 0; -1 when all 32 are set.
int ntfs_ffz(uint32_t value);

// Sets (value 1) or clears (0) `count` bits from bit `start` of a bitmap
// attribute, in pieces of at most 8 KiB, reading the partial bytes at either
// end first so that their other bits stay. 0, or -1 with -2, -4 or -24 (bits
// already written stay written: one "Eeek!" message says so).
int ntfs_bitmap_set_bits_in_run(ntfs_attr* bitmap, int64_t start, int64_t count, int value,
                                uint64_t partitionOffset);
int ntfs_bitmap_set_run(ntfs_attr* bitmap, int64_t start, int64_t count, uint64_t partitionOffset);
int ntfs_bitmap_clear_run(ntfs_attr* bitmap, int64_t start, int64_t count, uint64_t partitionOffset);

// `count` clusters as a new runlist (the caller's, freed with std::free)
// whose VCNs start at `startVcn`, marked in use in $Bitmap. `startLcn` -1
// continues at the zone's search position. A data-zone request that finds
// the data zones full halves the MFT zone until it is empty. Null with -2
// (bad arguments), -4, -15 (no free clusters) or the bitmap's read or write
// error; nothing stays allocated then.
runlist_element* ntfs_cluster_alloc(ntfs_volume* volume, int64_t startVcn, int64_t count, int64_t startLcn, int zone,
                                    uint64_t partitionOffset);
// Gives back the clusters of the attribute from `startVcn`, `count` clusters
// (-1: to the end). The clusters freed, or -1 with -2 or -24 (a run not
// mapped, a failed bitmap write).
int64_t ntfs_cluster_free(ntfs_volume* volume, ntfs_attr* attr, int64_t startVcn, int64_t count,
                          uint64_t partitionOffset);
// Gives back every real run of the runlist: 0 or -1.
int ntfs_cluster_free_from_rl(ntfs_volume* volume, const runlist_element* rl, uint64_t partitionOffset);
