// A run of sectors of a device: where a volume lies. Every sector transfer
// above the device goes through a region, relative to its start, and a
// transfer that would leave the region is refused and logged before anything
// moves, so a damaged boot sector can never make the engine read or write a
// neighbouring partition.
#pragma once
#include <cstdint>

#include "fat/volume/FatDevice.h"

struct FatRegion {
    FatDevice* pDevice;  // the caller's; a region owns nothing
    plm::Device* hDisk;  // a copy of the device's disk
    int64_t qwStart;     // first sector, from the start of the disk
    int64_t qwLength;    // sectors, at least 1
    int64_t qwEnd;       // last sector, start + length - 1, below the device's length
};

// 1, or 0 (logged: "Can't have the end before the start!" for a length below
// 1, "Can't have a partition outside the disk!" for a start below 0 or an end
// at or past the device's length).
int fat_region_set(FatRegion* region, int64_t start, int64_t length);
int fat_region_set_end(FatRegion* region, int64_t end);      // keeps the start
int fat_region_set_start(FatRegion* region, int64_t start);  // keeps the end
// Stores the device and its disk, then sets.
int fat_region_init(FatRegion* region, FatDevice* device, int64_t start, int64_t length);
// New regions (fat_free them), or null.
FatRegion* fat_region_new(FatDevice* device, int64_t start, int64_t length);
FatRegion* fat_region_duplicate(const FatRegion* region);

bool fat_region_holds_sector(const FatRegion* region, int64_t sector);
// Both on one device, sharing a sector / `inner` wholly inside `outer`.
bool fat_region_overlaps(const FatRegion* a, const FatRegion* b);
bool fat_region_contains(const FatRegion* outer, const FatRegion* inner);
// Sector `sector` of `source` counted from the start of `destination`: -1
// when the devices differ or it lies before the destination's start or more
// than one sector past its end (one past the end answers the length); 0 when
// either region is null.
int64_t fat_region_map_sector(const FatRegion* destination, const FatRegion* source, int64_t sector);

// `count` sectors from sector `first` of the region. The read answers 1 when
// every sector was read; the write answers the bytes written, 0 on failure.
// Outside the region: "Attempt to read (write) sectors F-L outside of
// partition on NAME" with the relative numbers, and nothing moves.
int fat_region_read(const FatRegion* region, void* buffer, int64_t first, int64_t count);
uint64_t fat_region_write(const FatRegion* region, const void* data, int64_t first, int64_t count);
