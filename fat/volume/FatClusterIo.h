// Whole clusters of an open volume, through its region: a transfer that
// names a cluster outside 2 .. cluster count + 1 is refused before anything
// moves.
#pragma once
#include <cstdint>

struct FatVolume;
struct FatTableImage;

// The cluster's first sector in the volume's region; 0 for a cluster outside the volume.
int64_t fat_cluster_to_sector(const FatVolume* volume, uint64_t cluster);
// `count` clusters from `first`: 1 when every sector moved, else 0.
int fat_clusters_read(const FatVolume* volume, void* buffer, uint64_t first, uint64_t count);
int fat_clusters_write(const FatVolume* volume, const void* data, uint64_t first, uint64_t count);
// Clears the volume's buffer over one cluster and writes it there.
int fat_cluster_write_zero(const FatVolume* volume, uint64_t cluster);
// A free cluster of `image` that reads back; one that cannot be read is
// marked bad and the next is tried. 0 when none is left. The entry of the
// cluster answered is left for the caller to mark.
uint64_t fat_cluster_alloc_readable(FatTableImage* image, const FatVolume* volume);
