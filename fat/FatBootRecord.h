// The FAT engine's reading of a volume's boot sector and FSInfo sector:
// refusing what cannot be a FAT file system, telling FAT12, FAT16 and FAT32
// apart, and deriving the layout every later step uses. The engine works in
// device sectors and takes the boot sector's bytes per sector as that unit.
// Fields are decoded by DecodeFatBootSector (fat/FatStructures.h).
#pragma once
#include <cstdint>

#include "fat/FatRegion.h"
#include "fat/FatVolume.h"

// Reads the region's sector 0 into info->abBootSector (its first 512 bytes)
// and checks it; the first refusal is logged. 1 usable, 0 not.
int fat_boot_load_check(FatVolumeInfo* info, const FatRegion* region);

// 0 FAT12, 1 FAT16, 2 FAT32, from a boot image (512 bytes), the region it
// lies in and the device's bytes per sector.
int fat_boot_guess_type(const uint8_t* boot, const FatRegion* region, uint32_t bytesPerSector);

// Fills the layout values of `info` from its boot image. 0 for FAT12
// ("Filesystem is FAT12, which is unsupported.") and for a layout whose
// cluster area does not begin inside the file system.
int fat_boot_derive(FatVolumeInfo* info, const FatVolume* volume);

// Reads the FSInfo sector into `fsInfo` (512 bytes). A wrong structure
// signature raises a warning; only a "cancel" answer fails the load.
int fat_fsinfo_load(uint8_t* fsInfo, const FatVolume* volume);
