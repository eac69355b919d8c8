/*
 * Creates and releases FAT volume records. A volume holds its own copy of the region and an info
 * record; fat_volume_alloc_buffers later adds a transfer buffer and cluster flags, and the FAT
 * image hangs off the info. fat_volume_destroy releases the buffers and image before
 * fat_volume_free releases the rest, since the info holds their pointers.
 */
#include "fat/volume/FatVolume.h"

#include <cstdint>

#include "common/EngineLog.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatTableImage.h"

FatVolume* fat_volume_alloc(const FatRegion* region) {
    if (!region) return nullptr;
    auto* volume = fat_alloc_record<FatVolume>();
    if (!volume) return nullptr;
    volume->pInfo = fat_alloc_record<FatVolumeInfo>();
    volume->pRegion = volume->pInfo ? fat_alloc_record<FatRegion>() : nullptr;
    // Any failure hands back what was made through fat_volume_free.
    if (!volume->pRegion) {
        fat_volume_free(volume);
        return nullptr;
    }
    *volume->pRegion = *region;
    return volume;
}

void fat_volume_free(FatVolume* volume) {
    if (!volume) return;
    fat_free(volume->pRegion);
    fat_free(volume->pInfo);
    fat_free(volume);
}

int fat_volume_alloc_buffers(FatVolume* volume, uint32_t bytesPerSector) {
    if (!volume || !volume->pInfo || bytesPerSector == 0 || bytesPerSector % 512) return 0;
    FatVolumeInfo& info = *volume->pInfo;
    // With 512-byte sectors the buffer is 1024 x 512 = 524288 bytes.
    const uint64_t bufferBytes = uint64_t(kFatVolumeBufferSectors) * bytesPerSector;
    // One flag word per cluster: a cluster count no table could have is no
    // allocation to try.
    uint64_t flagBytes = 0;
    if (info.qwClusterCount < 0 ||
        __builtin_mul_overflow(uint64_t(info.qwClusterCount) + 2, uint64_t(sizeof(uint32_t)), &flagBytes) ||
        flagBytes > SIZE_MAX || bufferBytes > SIZE_MAX) {
        EngineLog("Out of memory.");
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(fat_alloc(static_cast<size_t>(bufferBytes)));
    if (!buffer) return 0;
    auto* flags = static_cast<uint32_t*>(fat_alloc(static_cast<size_t>(flagBytes)));
    if (!flags) {
        fat_free(buffer);
        return 0;
    }
    // Both new blocks are in hand before the old ones are freed, so a failed allocation leaves the
    // volume's buffers as they were.
    fat_volume_free_buffers(volume);
    info.qwBufferSectors = kFatVolumeBufferSectors;
    info.pBuffer = buffer;
    info.pClusterFlags = flags;
    return 1;
}

void fat_volume_free_buffers(FatVolume* volume) {
    if (!volume || !volume->pInfo) return;
    fat_free(volume->pInfo->pClusterFlags);
    fat_free(volume->pInfo->pBuffer);
    // The pointers are cleared so the info never holds freed blocks.
    volume->pInfo->pClusterFlags = nullptr;
    volume->pInfo->pBuffer = nullptr;
}

void fat_volume_destroy(FatVolume* volume) {
    if (!volume) return;
    // Buffers and image go first, because fat_volume_free releases the info that points to them.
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
