/*
 * Builds and changes regions, answers where sectors and regions lie, and bounds every region
 * transfer. Each setter ends in fat_region_set, which alone writes start, length and end, so the
 * end stays start + length - 1 below the device's length and a refused call leaves the region as
 * it was. Reads and writes take sectors relative to the region's start, check the whole range,
 * then pass device sector numbers to FatDeviceRead and FatDeviceWrite.
 */
#include "fat/FatRegion.h"

#include <cstdint>

#include "common/EngineLog.h"
#include "fat/FatMemory.h"

int fat_region_set(FatRegion* region, int64_t start, int64_t length) {
    if (!region || !region->pDevice) return 0;
    if (length <= 0) {
        EngineLog("Can't have the end before the start!");
        return 0;
    }
    const uint64_t deviceLength = region->pDevice->qwLength;
    // The overflow test runs before the sum is formed; on a 1000-sector device, start 990 with
    // length 10 ends at 999 and passes, while length 11 ends at 1000 and is refused.
    if (start < 0 || start > INT64_MAX - (length - 1) || uint64_t(start + length - 1) >= deviceLength) {
        EngineLog("Can't have a partition outside the disk!");
        return 0;
    }
    region->qwStart = start;
    region->qwLength = length;
    region->qwEnd = start + length - 1;
    return 1;
}

int fat_region_set_end(FatRegion* region, int64_t end) {
    if (!region) return 0;
    // An end before the start gives a length below 1, which the set refuses.
    const int64_t length = end >= region->qwStart - 1 ? end - region->qwStart + 1 : 0;
    return fat_region_set(region, region->qwStart, length);
}

int fat_region_set_start(FatRegion* region, int64_t start) {
    if (!region) return 0;
    // With end 199, start 150 gives length 50; a start below 0 or past 200 becomes length 0 and is
    // refused.
    const int64_t length = start >= 0 && start <= region->qwEnd + 1 ? region->qwEnd - start + 1 : 0;
    return fat_region_set(region, start, length);
}

int fat_region_init(FatRegion* region, FatDevice* device, int64_t start, int64_t length) {
    if (!region || !device) return 0;
    region->pDevice = device;
    region->hDisk = device->hDisk;
    return fat_region_set(region, start, length);
}

FatRegion* fat_region_new(FatDevice* device, int64_t start, int64_t length) {
    auto* region = static_cast<FatRegion*>(fat_alloc(sizeof(FatRegion)));
    if (!region) return nullptr;
    if (!fat_region_init(region, device, start, length)) {
        fat_free(region);
        return nullptr;
    }
    return region;
}

FatRegion* fat_region_duplicate(const FatRegion* region) {
    // The copy is rebuilt through fat_region_new, so its end is recomputed from start and length
    // and a source that no longer fits its device gives null.
    return region ? fat_region_new(region->pDevice, region->qwStart, region->qwLength) : nullptr;
}

bool fat_region_holds_sector(const FatRegion* region, int64_t sector) {
    return region && region->qwStart <= sector && sector <= region->qwEnd;
}

bool fat_region_overlaps(const FatRegion* a, const FatRegion* b) {
    return a && b && a->pDevice == b->pDevice && a->qwStart <= b->qwEnd && b->qwStart <= a->qwEnd;
}

bool fat_region_contains(const FatRegion* outer, const FatRegion* inner) {
    return outer && inner && outer->pDevice == inner->pDevice && inner->qwStart >= outer->qwStart &&
           inner->qwEnd <= outer->qwEnd;
}

int64_t fat_region_map_sector(const FatRegion* destination, const FatRegion* source, int64_t sector) {
    if (!destination || !source) return 0;
    if (destination->pDevice != source->pDevice) return -1;
    const int64_t mapped = source->qwStart + sector - destination->qwStart;
    if (mapped < 0 || mapped > destination->qwLength) return -1;
    return mapped;
}

namespace {

// Whether [first, first + count) lies inside the region; logs when not.
bool Inside(const FatRegion& region, int64_t first, int64_t count, const char* verb) {
    // The test is written as a subtraction so no sum is formed; with length 100, first 90 and
    // count 10 pass, and count 11 is refused.
    if (first <= region.qwLength - count) return true;
    const char* name = region.pDevice && region.pDevice->szName ? region.pDevice->szName : "";
    EngineLog("Attempt to %s sectors %lld-%lld outside of partition on %s", verb, static_cast<long long>(first),
              static_cast<long long>(first + count - 1), name);
    return false;
}

} // namespace

int fat_region_read(const FatRegion* region, void* buffer, int64_t first, int64_t count) {
    if (!region || !region->pDevice || !buffer || first < 0 || count < 0) return 0;
    if (!Inside(*region, first, count, "read")) return 0;
    const FatDevice* device = region->pDevice;
    // A count of 0 passes the bounds test, but FatDeviceRead returns 0 for an empty range, so the
    // read reports 0.
    return FatDeviceRead(device, buffer, region->qwStart + first, count, device->dwBytesPerSector) > 0 ? 1 : 0;
}

int fat_region_write(const FatRegion* region, const void* data, int64_t first, int64_t count) {
    if (!region || !region->pDevice || !data || first < 0 || count < 0) return 0;
    if (!Inside(*region, first, count, "write")) return 0;
    const FatDevice* device = region->pDevice;
    return FatDeviceWrite(device, data, region->qwStart + first, count, device->dwBytesPerSector);
}
