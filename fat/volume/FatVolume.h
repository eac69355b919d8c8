// An open FAT volume: a region of a device, what its boot sector says, and
// what the engine loaded for it. The volume owns its region copy, its info,
// the FAT image, the buffer and the cluster flags; the device is the caller's.
#pragma once
#include <cstdint>

#include "fat/volume/FatEngine.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolumeInfo.h"

struct FatVolume {
    const FatTypeTag* pType;  // "FAT16" or "FAT32"
    FatRegion* pRegion;       // the volume's own copy
    FatVolumeInfo* pInfo;
    uint8_t bChecked;         // passed the size-and-copies check
};

// A volume on a copy of `region` with a zero-filled info, or null.
FatVolume* fat_volume_alloc(const FatRegion* region);
// Frees the region copy, the info and the record (not the FAT image or the
// buffers: release those first, or use fat_volume_destroy).
void fat_volume_free(FatVolume* volume);
// The transfer buffer (kFatVolumeBufferSectors x bytesPerSector bytes) and a
// cluster-flag word for clusters 0 .. cluster count + 1: 1, or 0 with neither.
int fat_volume_alloc_buffers(FatVolume* volume, uint32_t bytesPerSector);
void fat_volume_free_buffers(FatVolume* volume);
// Frees the buffers, the FAT image and the volume.
void fat_volume_destroy(FatVolume* volume);
// 0 for a null volume, else destroys it and answers 1.
int fat_volume_close(FatVolume* volume);
