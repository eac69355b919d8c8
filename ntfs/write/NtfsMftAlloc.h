// MFT records handed out and taken back: a free record number from the MFT
// bitmap (records 0 to 23 are the volume's own and never given), the MFT
// bitmap and $MFT's data grown when none is left (NtfsMftGrow.h), the new
// record laid out and returned as an open inode; and the reverse.
#pragma once
#include <cstdint>

struct ntfs_inode;
struct ntfs_volume;

// A free record number: from the base's record + 1 for an extent, else from
// the volume's next record to try, then from 24 up to there. -1 with -15
// when every record the bitmap covers is taken, or the read's error.
int64_t ntfs_mft_bitmap_find_free_rec(ntfs_volume* volume, ntfs_inode* base, uint64_t partitionOffset);

// A new record as an open inode marked changed (written when it is closed),
// an extent of `base` when one is given; null with the error (-2, -4, -15,
// -24 for a record whose bit was clear but which is an in-use "FILE" record,
// +34, or the growth's). The record's bit is clear again after any failure.
ntfs_inode* ntfs_mft_record_alloc(ntfs_volume* volume, ntfs_inode* base, uint64_t partitionOffset);

// Marks the record free (sequence number on by one, 0xFFFF wrapping to 1),
// writes it, clears its bit and closes the inode: 0. -1 with the first error,
// the record then in use again in memory and the inode still the caller's.
int ntfs_mft_record_free(ntfs_volume* volume, ntfs_inode* inode, uint64_t partitionOffset);

// Lays out an empty record (no attributes, not in use) for the reference in
// `record`, the volume's record size: 0, or -1 with -2, or +34 for a record
// number beyond 32 bits on NTFS 3.1 (whose header holds it in 32).
int ntfs_mft_record_layout(const ntfs_volume* volume, uint64_t mref, uint8_t* record);
// Lays one out and writes it to disk: 0 or -1.
int ntfs_mft_record_format(ntfs_volume* volume, uint64_t mref, uint64_t partitionOffset);
