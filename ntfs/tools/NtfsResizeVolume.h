// The resize tool: an NTFS file system made to fit a new partition size in
// place, and the estimate of how many clusters that would move. The request
// is checked (a boot sector that counts more sectors than the device size
// given, the table's partition or the disk holds is refused before the
// mount), the volume mounted and checked (its journal clean, its dirty
// flag clear, its cluster accounting sound), the constraints of every record
// collected and sizes below the minimum refused before anything is written.
// The partition table is the caller's: it is not changed here.
//
// The cluster size given must be the volume's; a cluster claimed twice refuses the volume.
#pragma once
#include <cstdint>

#include "ntfs/tools/NtfsResizeContext.h"

namespace plm {
class Device;
}
struct ntfs_volume;

// Resizes the file system of the partition at `partitionOffset` of `disk`
// (`deviceSectors` long) from `currentSectors` to `newSectors` sectors of
// `bytesPerSector` bytes. Writes reach only the partition. *status is 0 at
// the start, 1 when done or when nothing was to do (result 0), 2 on failure
// (result -1; 0 when the context could not be had). *minimumSize receives
// the smallest size in sectors; *sizeOut the current size when it cannot be
// advised; *estimate the clusters to move plus a fifth; *margin that fifth,
// then 1 more per cluster copied, as is *accumulator.
int ntfs_resize_volume(plm::Device* disk, uint64_t partitionOffset, uint64_t deviceSectors, uint64_t currentSectors,
                       uint64_t newSectors, uint32_t sectorsPerCluster, uint32_t bytesPerSector, int shrink,
                       uint32_t* minimumSize, int64_t* sizeOut, uint64_t* estimate, uint64_t* margin,
                       uint64_t* accumulator, int* status);
// The same checks without a change: *estimate (and *accumulator, added to)
// the clusters a resize would move plus a fifth, 100 when none.
int ntfs_resize_estimate(plm::Device* disk, uint64_t partitionOffset, uint64_t deviceSectors, uint64_t currentSectors,
                         uint64_t newSectors, uint32_t sectorsPerCluster, uint32_t bytesPerSector, int shrink,
                         uint32_t unused1, uint32_t unused2, uint64_t* estimate, uint64_t* accumulator, int* status);

// Constraints of every base record in use: 0 or -1.
int resize_collect_constraints_all(ntfs_resize* resize, uint64_t partitionOffset);
// A shrink refused for a full volume, a size below the data, or one not
// above the last cluster that cannot move: 0 or -1 (logged).
int resize_check_shrink_constraints(ntfs_resize* resize);
// The volume marked dirty and its journal emptied before the first change.
int resize_prepare_volume_fixup(ntfs_resize* resize, ntfs_volume* volume, uint64_t partitionOffset);

// A byte count as "%.2f" with " bite", " KB", " MB", " GB", " TB" or " EB"
// into `text` (256 bytes); nothing from 2^60 on. Always 1.
int ntfs_size_to_text(double bytes, char* text);
// 256 minus the low byte: the magnitude of a negative size byte.
int ntfs_size_byte_magnitude(uint32_t value);
