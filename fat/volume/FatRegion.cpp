#include "fat/volume/FatRegion.h"

#include <cstdint>

#include "common/EngineLog.h"
#include "fat/volume/FatMemory.h"

namespace {

bool SameDevice(const FatRegion* a, const FatRegion* b) { return a && b && a->pDevice == b->pDevice; }

// True when `count` (at least 1) sectors from `first` (at least 0) lie inside
// the region; else logs the attempt with the relative numbers.
bool InsideForTransfer(const FatRegion* region, int64_t first, int64_t count, const char* verb) {
    if (first <= region->qwLength && count <= region->qwLength - first) return true;
    // The last sector named, kept from overflowing for absurd requests.
    const int64_t last = first > INT64_MAX - (count - 1) ? INT64_MAX : first + count - 1;
    EngineLog("Attempt to %s sectors %lld-%lld outside of partition on %s", verb, static_cast<long long>(first),
              static_cast<long long>(last), region->pDevice ? region->pDevice->szName : "");
    return false;
}

// The device the region's transfers go through: the region's own copy of
// the disk (a trial region has none and moves nothing).
FatDevice TransferDevice(const FatRegion* region) {
    FatDevice device = *region->pDevice;
    device.hDisk = region->hDisk;
    return device;
}

// The disk sector of the region's sector `first`; false for a region whose
// fields (filled directly by a caller) put it before the disk or past 64 bits.
bool DiskSector(const FatRegion* region, int64_t first, uint64_t* sector) {
    int64_t absolute = 0;
    if (region->qwStart < 0 || __builtin_add_overflow(region->qwStart, first, &absolute)) return false;
    *sector = static_cast<uint64_t>(absolute);
    return true;
}

// Sets the region from `start` to `end`; a length that does not fit 64 bits
// is refused with the text its sign calls for.
int SetBetween(FatRegion* region, int64_t start, int64_t end) {
    int64_t span = 0;
    if (__builtin_sub_overflow(end, start, &span) || span == INT64_MAX) {
        EngineLog(end < start ? "Can't have the end before the start!" : "Can't have a partition outside the disk!");
        return 0;
    }
    return fat_region_set(region, start, span + 1);
}

} // namespace

int fat_region_set(FatRegion* region, int64_t start, int64_t length) {
    if (!region || !region->pDevice) return 0;
    if (length <= 0) {
        EngineLog("Can't have the end before the start!");
        return 0;
    }
    const uint64_t deviceLength = region->pDevice->qwLength;
    if (start < 0 || static_cast<uint64_t>(start) >= deviceLength ||
        static_cast<uint64_t>(length - 1) >= deviceLength - static_cast<uint64_t>(start)) {
        EngineLog("Can't have a partition outside the disk!");
        return 0;
    }
    region->qwStart = start;
    region->qwLength = length;
    region->qwEnd = start + length - 1;
    return 1;
}

int fat_region_set_end(FatRegion* region, int64_t end) {
    return region ? SetBetween(region, region->qwStart, end) : 0;
}

int fat_region_set_start(FatRegion* region, int64_t start) {
    return region ? SetBetween(region, start, region->qwEnd) : 0;
}

int fat_region_init(FatRegion* region, FatDevice* device, int64_t start, int64_t length) {
    if (!region) return 0;
    region->pDevice = device;
    region->hDisk = device ? device->hDisk : nullptr;
    return fat_region_set(region, start, length);
}

FatRegion* fat_region_new(FatDevice* device, int64_t start, int64_t length) {
    auto* region = fat_alloc_record<FatRegion>();
    if (region && !fat_region_init(region, device, start, length)) {
        fat_free(region);
        return nullptr;
    }
    return region;
}

FatRegion* fat_region_duplicate(const FatRegion* region) {
    return region ? fat_region_new(region->pDevice, region->qwStart, region->qwLength) : nullptr;
}

bool fat_region_holds_sector(const FatRegion* region, int64_t sector) {
    return region && region->qwStart <= sector && sector <= region->qwEnd;
}

bool fat_region_overlaps(const FatRegion* a, const FatRegion* b) {
    return SameDevice(a, b) && a->qwStart <= b->qwEnd && b->qwStart <= a->qwEnd;
}

bool fat_region_contains(const FatRegion* outer, const FatRegion* inner) {
    return SameDevice(outer, inner) && inner->qwStart >= outer->qwStart && inner->qwEnd <= outer->qwEnd;
}

int64_t fat_region_map_sector(const FatRegion* destination, const FatRegion* source, int64_t sector) {
    if (!destination || !source) return 0;
    if (!SameDevice(destination, source)) return -1;
    int64_t absolute = 0, mapped = 0;
    if (__builtin_add_overflow(source->qwStart, sector, &absolute) ||
        __builtin_sub_overflow(absolute, destination->qwStart, &mapped))
        return -1;
    return mapped < 0 || mapped > destination->qwLength ? -1 : mapped;
}

int fat_region_read(const FatRegion* region, void* buffer, int64_t first, int64_t count) {
    if (!region || !region->pDevice || !buffer || first < 0 || count <= 0) return 0;
    if (!InsideForTransfer(region, first, count, "read")) return 0;
    uint64_t sector = 0;
    if (!DiskSector(region, first, &sector)) return 0;
    const FatDevice device = TransferDevice(region);
    const uint64_t got = FatDeviceRead(&device, buffer, sector, static_cast<uint64_t>(count), device.nBytesPerSector);
    return got != 0 && got == static_cast<uint64_t>(count) * device.nBytesPerSector;
}

uint64_t fat_region_write(const FatRegion* region, const void* data, int64_t first, int64_t count) {
    if (!region || !region->pDevice || !data || first < 0 || count <= 0) return 0;
    if (!InsideForTransfer(region, first, count, "write")) return 0;
    uint64_t sector = 0;
    if (!DiskSector(region, first, &sector)) return 0;
    const FatDevice device = TransferDevice(region);
    return FatDeviceWrite(&device, data, sector, static_cast<uint64_t>(count), device.nBytesPerSector);
}
