// The inode write-back: what a changed inode brings to the disk. Installed
// as the read side's write-back (`ntfs_inode_set_write_back` in
// volume/NtfsInode.h) before main, so that closing a changed inode or
// unmounting writes it out wherever the write side is part of the program.
#pragma once
#include <cstdint>

#include "ntfs/volume/NtfsInode.h"

// Brings the inode's changes to the disk: $STANDARD_INFORMATION refreshed
// from the inode's times and attributes, the copies of its names in the
// parent folders' indexes (when file-name dirty and the record on disk still
// says "FILE"), the attribute list (when dirty), the record (when dirty) and
// every dirty extent record. Every step runs; a failed one leaves its dirty
// bit set. 0, or -1 with -2 for no inode, else the first error (replaced by
// a later -24; anything but -24 is reported as -5).
int ntfs_inode_sync(ntfs_inode* inode, uint64_t partitionOffset);

// Writes the inode's file attributes and times into its $STANDARD_INFORMATION
// and marks the inode dirty: 0, or -1 with the search's error.
int ntfs_inode_sync_standard_information(ntfs_inode* inode, uint64_t partitionOffset);

// Updates the entry of each of the inode's names in its parent folder's
// "$I30" index (attributes, sizes, times) and writes the changed index node:
// 0, or -1 with the first error met (-24 for a name missing from its parent).
int ntfs_inode_sync_file_name(ntfs_inode* inode, uint64_t partitionOffset);
