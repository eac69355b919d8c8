// Opening a FAT volume of the engine: the boot sector, the layout, the
// FSInfo sector and FAT copy 0, each step refusing with its own logged text.
#pragma once
#include "fat/FatRegion.h"
#include "fat/FatVolume.h"

// Opens for probing on a copy of `region`, and refuses ("The file system is
// bigger than it's volume!") a file system whose own extent (the region's
// start and the boot sector's sector count) does not lie inside the region.
// Null when refused; close with fat_volume_close.
FatVolume* fat_probe_open(const FatRegion* region);
// Boot sector, layout, FSInfo (FAT32) and FAT copy 0; no buffers, no cluster flags.
FatVolume* fat_open_for_probe(const FatRegion* region);
