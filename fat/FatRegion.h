// A run of sectors of a FatDevice, which every volume of the FAT engine is
// addressed through: transfers are bounded by it, so a read or write that
// would leave the volume is refused with a message instead of reaching a
// neighbouring partition. Sector numbers are signed 64-bit device sectors.
#pragma once
#include <cstdint>

#include "fat/FatDevice.h"

struct FatRegion {
    FatDevice* pDevice;
    plm::Device* hDisk;  // the device's disk
    int64_t qwStart;     // first sector, from the start of the disk
    int64_t qwLength;    // at least 1
    int64_t qwEnd;       // last sector: start + length - 1, below the device's length
};

// 1 set, 0 refused (logged: "Can't have the end before the start!" for a
// length below 1, "Can't have a partition outside the disk!" for a run that
// does not lie on the device). A refused region keeps what it had.
int fat_region_set(FatRegion* region, int64_t start, int64_t length);
int fat_region_set_end(FatRegion* region, int64_t end);      // keeps the start
int fat_region_set_start(FatRegion* region, int64_t start);  // keeps the end
int fat_region_init(FatRegion* region, FatDevice* device, int64_t start, int64_t length);
// Null when refused or out of memory; free with fat_free.
FatRegion* fat_region_new(FatDevice* device, int64_t start, int64_t length);
FatRegion* fat_region_duplicate(const FatRegion* region);

bool fat_region_holds_sector(const FatRegion* region, int64_t sector);
// Both on one device and sharing a sector; `inner` wholly inside `outer`.
bool fat_region_overlaps(const FatRegion* a, const FatRegion* b);
bool fat_region_contains(const FatRegion* outer, const FatRegion* inner);
// Sector `sector` of `source` counted from the start of `destination`: -1
// for another device or a result below 0 or past the destination's length
// (the length itself is returned as it is); 0 when a region is null.
int64_t fat_region_map_sector(const FatRegion* destination, const FatRegion* source, int64_t sector);

// `count` device sectors from `first` (relative to the region's start). A
// range that leaves the region is logged ("Attempt to read sectors A-B
// outside of partition on NAME", relative numbers) and nothing moves. Read:
// 1 or 0; write: the bytes written, or 0.
int fat_region_read(const FatRegion* region, void* buffer, int64_t first, int64_t count);
int fat_region_write(const FatRegion* region, const void* data, int64_t first, int64_t count);
