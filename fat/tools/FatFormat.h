// Laying a new, empty FAT16 or FAT32 file system on a region: two FAT
// copies, media byte 0xF8; FAT16 with one reserved sector and a root area of
// 512 entries, FAT32 with 32 reserved sectors, FSInfo at 1, the backup boot
// sector at 6 and a root directory of one cluster taken from the new FAT.
// Every write is checked: the first that fails ends the operation with its
// failure answer (the disk then holds a partly written file system).
#pragma once
#include <cstdint>

struct FatRegion;
struct FatVolume;

// The new volume, open with its FAT image and buffers, or null (logged).
FatVolume* fat_create(const FatRegion* region, int fatType);
FatVolume* fat_create_fat16(const FatRegion* region);
FatVolume* fat_create_fat32(const FatRegion* region);

// The type a format's type name stands for ("FAT32"; "FAT16" or "FAT"; any
// case), or -1.
int fat_type_from_name(const char* typeName);
// The text of a cluster-size code of the format front (1 "512 byte" ... 128
// "64 KB"), or null for no code.
const char* fat_cluster_code_text(int code);
