// What every cluster of an open volume holds, as the volume check and the
// resize learn it from the directory tree: one flag word per cluster
// (FatVolumeInfo::pClusterFlags, clusters 0 .. cluster count + 1) with the
// usage in bits 6-7 and, in the last cluster of a chain, how much of it the
// data fills in 64ths (bits 0-5, rounded up; a full cluster stores 0).
//
// A damaged FAT ends the walk with its logged text instead of looping or
// reading past the table: a chain that reaches a free entry, leaves the
// volume or runs into a cluster already counted (a cross-link, or a chain
// that runs back into itself).
#pragma once
#include <cstdint>

struct FatVolume;

enum FatClusterUsage { kFatUnused = 0, kFatFileData = 1, kFatDirectory = 2, kFatBadCluster = 3 };

// Fills the volume's flags and its count of directory clusters from its
// directory tree and its FAT image (both must be loaded, the buffers had).
// 1, or 0 when a chain or a directory is damaged.
int fat_cluster_walk(FatVolume* volume, uint32_t bytesPerSector);
// Counts the chain from `first` with `usage` for the entry `path` of
// `sizeSectors` sectors (0: no size to check): its clusters get the usage,
// the last one its fill.
int fat_record_chain(FatVolume* volume, const char* path, uint64_t first, int usage, int64_t sizeSectors);

int fat_cluster_usage(const FatVolume* volume, uint64_t cluster);  // 0 for a cluster outside the volume
// Sectors of the cluster that hold data: 0 when unused.
int64_t fat_cluster_used_sectors(const FatVolume* volume, uint64_t cluster);
// The usage of a fragment (a part of a cluster of FatVolumeInfo's fragment
// size): the cluster's, when the data reaches into that part.
int fat_fragment_usage(const FatVolume* volume, int64_t fragment);
