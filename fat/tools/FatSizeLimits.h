// The sizes and positions a resized or newly made volume may take: where its
// start and its end may lie (a grain and a region for each) and its smallest
// and largest size in sectors. A limits record owns copies of its grains and
// regions; free it with fat_size_limits_free.
#pragma once
#include <cstdint>

#include "fat/volume/FatEngine.h"
#include "fat/volume/FatRegion.h"

struct FatVolume;

struct FatSizeLimits {
    FatSectorGrain* pStartGrain;
    FatSectorGrain* pEndGrain;
    FatRegion* pStartRange;  // where the start may lie
    FatRegion* pEndRange;    // where the end may lie
    int64_t qwMinSize;       // both above 0
    int64_t qwMaxSize;
};

// A grain whose offset is reduced to offset mod grain size (made
// non-negative); a grain size of 0 keeps the offset. Null for a negative
// grain size or no memory; fat_free it.
FatSectorGrain* fat_sector_grain_new(int64_t offset, int64_t grainSize);
// Limits with the start and the end anywhere on the device (any grain), or
// null for sizes that are not both above 0 or no memory.
FatSizeLimits* fat_size_limits_new(FatDevice* device, int64_t minSize, int64_t maxSize);
void fat_size_limits_free(FatSizeLimits* limits);  // null is allowed

// How far an open, walked volume could shrink: its used clusters and its
// directory clusters again must fit into a FAT16 or FAT32 layout of the
// smallest size (plus 64 sectors); it may grow to the device's length.
FatSizeLimits* fat_resize_limits(const FatVolume* volume);
// Limits of a new volume: FAT16 65,794 .. 2,097,153 sectors, FAT32 525,224 ..
// the device, any file system 1 .. the device.
FatSizeLimits* fat_create_limits_fat16(FatDevice* device);
FatSizeLimits* fat_create_limits_fat32(FatDevice* device);
FatSizeLimits* fat_create_limits_any(FatDevice* device);
// Sets `region` to newStart .. newEnd of the device (fat_region_init's tests and texts).
int fat_target_region(FatRegion* region, FatDevice* device, const FatSizeLimits* limits, int64_t newStart,
                      int64_t newEnd);
