// Opening a FAT volume of the engine: the boot sector, the layout, the
// FSInfo sector and FAT copy 0, each step refusing with its own logged text.
#pragma once
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolume.h"

// Opens for probing on a copy of `region`, and refuses ("The file system is
// bigger than it's volume!") a file system whose own extent (the region's
// start and the boot sector's sector count) does not lie inside the region.
// Null when refused; close with fat_volume_close.
FatVolume* fat_probe_open(const FatRegion* region);
// Boot sector, layout, FSInfo (FAT32) and FAT copy 0; no buffers, no cluster flags.
FatVolume* fat_open_for_probe(const FatRegion* region);
// As fat_open_for_probe, plus the buffers and the cluster walk (the volume's
// cluster flags filled); null when the walk finds a damaged chain.
FatVolume* fat_open_full(const FatRegion* region);
// As fat_probe_open (on a copy, the file system inside its partition), with
// fat_open_full.
FatVolume* fat_open_checked(const FatRegion* region);
// The extent of the file system of type `typeName` ("FAT16", "fat16",
// "FAT32", "fat32") in `region`: the region's start with the boot sector's
// sector count when the boot sector derives to that type; the whole region
// when a FAT boot sector does not derive but its guessed type is that one;
// else null. fat_free the answer.
FatRegion* fat_probe_typed(const FatRegion* region, const char* typeName);
