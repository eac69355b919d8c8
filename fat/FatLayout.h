// The layout arithmetic of a FAT16 or FAT32 file system of a given size:
// the per-type limits, and the cluster count and FAT size a cluster size
// gives. Sizes are signed 64-bit sector counts.
#pragma once
#include <cstdint>

#include "fat/FatRegion.h"

int64_t fat_min_reserved(int fatType);        // 1, 1, 32
int64_t fat_cluster_limit_high(int fatType);  // 0xFF0, 0xFFF0, 0x0FFFFFF0
int64_t fat_cluster_limit_low(int fatType);   // 2,040, 32,760, 65,520
int64_t fat_entries_in_sector(int fatType, uint32_t bytesPerSector);
int64_t fat_smallest_cluster(int fatType);    // 1, 2, 1

// The cluster count and FAT sectors of a file system of `size` sectors with
// `clusterSectors`; 0 when the count falls outside the type's limits.
int fat_layout_for_cluster_size(int64_t size, int64_t extra, int fatType, int64_t rootSectors, int64_t clusterSectors,
                                int64_t* clusterCount, int64_t* fatSectors, uint32_t bytesPerSector);
// The first cluster size from `firstClusterSize`, halving, whose layout fits the region.
int fat_choose_cluster_size(const FatRegion* region, int64_t extra, int fatType, int64_t rootSectors,
                            int64_t firstClusterSize, int64_t* clusterSectors, int64_t* clusterCount,
                            int64_t* fatSectors, uint32_t bytesPerSector);
