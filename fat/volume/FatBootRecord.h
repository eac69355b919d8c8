// The FAT engine's reading of a volume's boot sector and FSInfo sector:
// refusing what cannot be a FAT file system, telling FAT12, FAT16 and FAT32
// apart, and deriving the layout every later step uses. The engine works in
// device sectors and takes the boot sector's bytes per sector as that unit.
// Fields are decoded by DecodeFatBootSector (fat/format/FatStructures.h).
#pragma once
#include <cstdint>

#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolume.h"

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

// Clears a boot image (512 bytes) and puts the jump and the boot code in place:
// started by a BIOS, the volume says it has no loader and reboots on a key.
int fat_boot_template(uint8_t* boot);
// Writes the layout values of `info` (and the region's start, the device's
// BIOS geometry) into its boot image; the template's bytes stay. 0 only for a
// missing record.
int fat_boot_compose(FatVolumeInfo* info, const FatVolume* volume);
// Recounts the volume's FAT image and fills a FSInfo image (512 bytes) from it;
// 0 when the volume has no FAT image.
int fat_fsinfo_compose(uint8_t* fsInfo, const FatVolume* volume);
// Write sector 0 (and, on FAT32, the backup boot sector) / the FSInfo sector.
// The image is the first 512 bytes of its sector; on a larger sector the rest
// is kept as it stands. 0 when a write fails.
int fat_boot_store(const uint8_t* boot, const FatVolume* volume);
int fat_fsinfo_store(const uint8_t* fsInfo, const FatVolume* volume);
// Makes the FAT boot sector of the region unrecognisable; 1 also when there
// is none to wipe (nothing is written then), 0 when the write fails.
int fat_boot_wipe_signature(const FatRegion* region);
// Copies the sectors between the boot sector and the first FAT (FAT32 only)
// from the old volume to the new one through the old volume's buffer: the
// smaller of the two FAT offsets less one. FAT16 copies nothing; 0 when that
// offset is not 1 to 1,024, the old volume has no buffer, or a transfer fails.
int fat_reserved_copy(const FatVolume* oldVolume, const FatVolume* newVolume);
