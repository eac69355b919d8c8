// The layout arithmetic of a FAT16 or FAT32 file system of a given size:
// the per-type limits, and the cluster count and FAT size a cluster size
// gives. Sizes are signed 64-bit sector counts.
#pragma once
#include <cstdint>

#include "fat/volume/FatRegion.h"

int64_t fat_min_reserved(int fatType);        // 1, 1, 32
int64_t fat_cluster_limit_high(int fatType);  // 0xFF0, 0xFFF0, 0x0FFFFFF0
// The fewest clusters the engine lays out: FAT32's is the FAT standard's
// boundary (65,525), below which every reader takes the volume for FAT16.
int64_t fat_cluster_limit_low(int fatType);   // 2,040, 32,760, 65,525
int64_t fat_entries_in_sector(int fatType, uint32_t bytesPerSector);
int64_t fat_smallest_cluster(int fatType);    // 1, 2, 1

// What a boot sector can describe and the readers accept: a cluster of at
// most 128 sectors (the 8-bit field) and at most 64 KiB, and a volume of at
// most 0xFFFFFFFF sectors (the 32-bit total).
constexpr int64_t kFatMaxClusterSectors = 128;
constexpr int64_t kFatMaxClusterBytes = 65536;
constexpr int64_t kFatMaxSectorCount = 0xFFFFFFFF;

// The cluster count and FAT sectors of a file system of `size` sectors with
// `clusterSectors`; 0 when the count falls outside the type's limits, or the
// cluster or the size is more than a boot sector can describe.
int fat_layout_for_cluster_size(int64_t size, int64_t extra, int fatType, int64_t rootSectors, int64_t clusterSectors,
                                int64_t* clusterCount, int64_t* fatSectors, uint32_t bytesPerSector);
// The first cluster size from `firstClusterSize`, halving, whose layout fits the region.
int fat_choose_cluster_size(const FatRegion* region, int64_t extra, int fatType, int64_t rootSectors,
                            int64_t firstClusterSize, int64_t* clusterSectors, int64_t* clusterCount,
                            int64_t* fatSectors, uint32_t bytesPerSector);
