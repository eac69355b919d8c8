/*
 * Allocates and frees a volume's record, its zero-filled info block and its own region copy, while
 * the working buffer and cluster flags are added and removed separately. Destroy frees the
 * buffers, then the FAT image, then the three parts. Close is destroy that returns 1 for a
 * non-null volume.
 */
#include "fat/FatVolume.h"

#include "fat/FatMemory.h"

FatVolume* fat_volume_alloc(const FatRegion* region) {
    if (!region) return nullptr;
    auto* volume = static_cast<FatVolume*>(fat_alloc(sizeof(FatVolume)));
    if (!volume) return nullptr;
    volume->pInfo = static_cast<FatVolumeInfo*>(fat_alloc(sizeof(FatVolumeInfo)));
    // The region is duplicated only once the info block exists, and a failure of either frees what
    // was made, since fat_free takes null.
    volume->pRegion = volume->pInfo ? fat_region_duplicate(region) : nullptr;
    if (!volume->pRegion) {
        fat_free(volume->pInfo);
        fat_free(volume);
        return nullptr;
    }
    return volume;
}

void fat_volume_free(FatVolume* volume) {
    if (!volume) return;
    fat_free(volume->pRegion);
    fat_free(volume->pInfo);
    fat_free(volume);
}

int fat_volume_alloc_buffers(FatVolume* volume, uint32_t bytesPerSector) {
    if (!volume || !volume->pInfo) return 0;
    FatVolumeInfo& info = *volume->pInfo;
    info.qwBufferSectors = kFatVolumeBufferSectors;
    info.pBuffer = static_cast<uint8_t*>(fat_alloc(kFatVolumeBufferSectors * bytesPerSector));
    if (!info.pBuffer) return 0;
    // A cluster count no memory could hold words for is refused, not wrapped.
    if (info.qwClusterCount <= (SIZE_MAX / sizeof(uint32_t)) - 2)
        info.pClusterFlags =
            static_cast<uint32_t*>(fat_alloc(static_cast<size_t>(info.qwClusterCount + 2) * sizeof(uint32_t)));
    if (!info.pClusterFlags) {
        fat_free(info.pBuffer);
        info.pBuffer = nullptr;
        return 0;
    }
    return 1;
}

void fat_volume_free_buffers(FatVolume* volume) {
    if (!volume || !volume->pInfo) return;
    fat_free(volume->pInfo->pClusterFlags);
    fat_free(volume->pInfo->pBuffer);
    volume->pInfo->pClusterFlags = nullptr;
    volume->pInfo->pBuffer = nullptr;
}

void fat_volume_destroy(FatVolume* volume) {
    if (!volume) return;
    fat_volume_free_buffers(volume);
    if (volume->pInfo) {
        fat_table_free(volume->pInfo->pFat);
        volume->pInfo->pFat = nullptr;
    }
    fat_volume_free(volume);
}

int fat_volume_close(FatVolume* volume) {
    if (!volume) return 0;
    fat_volume_destroy(volume);
    return 1;
}
