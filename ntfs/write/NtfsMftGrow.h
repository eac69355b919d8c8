// Growing $MFT when every record is taken: one more cluster for the MFT
// bitmap, eight more initialized bytes (64 records) in it, and clusters for
// sixteen more records (or one) for $MFT's data. Each updates the runlist in
// memory, the sizes in the attribute and its first record, and the mapping
// pairs of the extent that holds the last run; each gives back what it took
// and restores the records it changed before it fails.
#pragma once
#include <cstdint>

struct ntfs_volume;

// 0, or -1: -10 when the grown extent no longer fits its record, -15 no
// clusters, -24 a runlist or bitmap that is not as it must be, or the error
// of the failed step.
int ntfs_mft_bitmap_extend_allocation(ntfs_volume* volume, uint64_t partitionOffset);
int ntfs_mft_bitmap_extend_initialized(ntfs_volume* volume, uint64_t partitionOffset);
int ntfs_mft_data_extend_allocation(ntfs_volume* volume, uint64_t partitionOffset);
