/*
 * Builds the limit records for resizing and creating volumes. fat_sector_grain_new reduces a
 * grain's offset into 0 .. grain size - 1. fat_size_limits_new gives the start and the end their
 * own grain copy and a region covering the whole device, and frees the partial record if any
 * allocation fails. fat_resize_limits takes its smallest size from the walked volume's clusters
 * through SearchMinimumSize, while the create variants use fixed bounds. fat_target_region turns
 * an inclusive start..end into a region.
 */
#include "fat/tools/FatSizeLimits.h"

#include "fat/volume/FatMemory.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"

namespace {

// A null grain gives null, which makes fat_size_limits_new fail.
FatSectorGrain* CopyGrain(const FatSectorGrain* grain) {
    return grain ? fat_sector_grain_new(grain->qwOffset, grain->qwGrainSize) : nullptr;
}

} // namespace

FatSectorGrain* fat_sector_grain_new(int64_t offset, int64_t grainSize) {
    if (grainSize < 0) return nullptr;
    auto* grain = fat_alloc_record<FatSectorGrain>();
    if (!grain) return nullptr;
    // For example, offset -3 with grain 8: -3 % 8 is -3, plus 8 gives 5.
    if (grainSize > 0) {
        offset %= grainSize;
        if (offset < 0) offset += grainSize;
    }
    grain->qwOffset = offset;
    grain->qwGrainSize = grainSize;
    return grain;
}

FatSizeLimits* fat_size_limits_new(FatDevice* device, int64_t minSize, int64_t maxSize) {
    // A device of at least 2 sectors whose length fits int64_t, so the cast below cannot overflow.
    if (!device || minSize <= 0 || maxSize <= 0 || device->qwLength < 2 || device->qwLength > uint64_t(INT64_MAX))
        return nullptr;
    auto* limits = fat_alloc_record<FatSizeLimits>();
    if (!limits) return nullptr;
    // The device's last sector index.
    const int64_t span = static_cast<int64_t>(device->qwLength) - 1;
    limits->pStartGrain = CopyGrain(fat_any_sector_grain());
    limits->pEndGrain = CopyGrain(fat_any_sector_grain());
    limits->pStartRange = fat_region_new(device, 0, span);
    limits->pEndRange = fat_region_new(device, 0, span);
    limits->qwMinSize = minSize;
    limits->qwMaxSize = maxSize;
    if (!limits->pStartGrain || !limits->pEndGrain || !limits->pStartRange || !limits->pEndRange) {
        fat_size_limits_free(limits);
        return nullptr;
    }
    return limits;
}

void fat_size_limits_free(FatSizeLimits* limits) {
    if (!limits) return;
    fat_free(limits->pStartGrain);
    fat_free(limits->pEndGrain);
    fat_free(limits->pStartRange);
    fat_free(limits->pEndRange);
    fat_free(limits);
}

FatSizeLimits* fat_resize_limits(const FatVolume* volume) {
    if (!volume || !volume->pInfo || !volume->pInfo->pFat || !volume->pRegion || !volume->pRegion->pDevice)
        return nullptr;
    const FatVolumeInfo& info = *volume->pInfo;
    FatDevice* device = volume->pRegion->pDevice;
    // The sectors that must still fit: used clusters plus directory clusters. With 1000 clusters,
    // 400 free, 20 directory clusters and 8 sectors a cluster, that is (1000 - 400 + 20) * 8 =
    // 4960.
    const int64_t target = (info.qwClusterCount - info.pFat->qwFreeCount + info.qwDirClusters) * info.qwClusterSectors;
    const int64_t smallest = CFatEngine::SearchMinimumSize(
        device, volume->pRegion->qwStart, volume->pRegion->qwLength, info.qwClusterSectors, info.nRootEntries,
        info.qwFatSectors, target, device->nBytesPerSector);
    // A smallest size of 0 or less makes fat_size_limits_new return null.
    return fat_size_limits_new(device, smallest, static_cast<int64_t>(device->qwLength));
}

// A null device gives null through fat_size_limits_new's own check.
FatSizeLimits* fat_create_limits_fat16(FatDevice* device) { return fat_size_limits_new(device, 65794, 2097153); }

FatSizeLimits* fat_create_limits_fat32(FatDevice* device) {
    return device ? fat_size_limits_new(device, 525224, static_cast<int64_t>(device->qwLength)) : nullptr;
}

FatSizeLimits* fat_create_limits_any(FatDevice* device) {
    return device ? fat_size_limits_new(device, 1, static_cast<int64_t>(device->qwLength)) : nullptr;
}

int fat_target_region(FatRegion* region, FatDevice* device, const FatSizeLimits* /*limits*/, int64_t newStart,
                      int64_t newEnd) {
    // A reversed range, or one whose sector count would overflow when 1 is added, gives a
    // zero-length region at newStart.
    if (newEnd < newStart || newEnd - newStart == INT64_MAX) return fat_region_init(region, device, newStart, 0);
    // The end is inclusive: 100..199 is 100 sectors.
    return fat_region_init(region, device, newStart, newEnd - newStart + 1);
}
