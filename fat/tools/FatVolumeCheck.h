// The checks a volume passes before the engine resizes or converts it, and
// the standalone check of CFatEngine::CheckVolume: the layout the engine would
// choose for the volume's size against the one it has, and FAT copies that
// agree. They read and write nothing but the volume's own records.
#pragma once
#include <cstdint>

struct FatVolume;

// The cluster size (sectors) the engine chooses for a file system of `size`
// sectors, with its cluster count and FAT sectors; 0 when no size fits.
int fat_pick_cluster_size(int64_t size, int64_t extra, int fatType, int64_t rootSectors, int64_t* clusterSectors,
                          int64_t* clusterCount, int64_t* fatSectors, uint32_t bytesPerSector);
// A FAT16 layout other than the chosen one, or FAT copies that differ, is
// raised and fails unless a handler answers "ignore". Sets bChecked.
int fat_check_sizes_and_copies(FatVolume* volume, uint32_t bytesPerSector);

// The layout chosen for `size` sectors of a type (512-byte sectors, no extra
// sectors, 16 root directory sectors on FAT16) against a wanted one: -1 below
// (no layout counts as below), 0 equal, 1 above; cluster size first, then
// cluster count.
int fat_compare_layout(int64_t size, int fatType, int64_t clusterSectors, int64_t clusterCount);
// The smallest size in low + 1 .. high whose chosen layout reaches the wanted
// one (compares 0 or above); high when none below it does.
int64_t fat_size_for_layout(int64_t low, int64_t high, int fatType, int64_t clusterSectors, int64_t clusterCount);
