// The engine's in-memory handle on one file: its base MFT record, its
// attribute list, the extent inodes of the records the list points into, and
// the values cached from the record (file attributes, times, the size of the
// unnamed data stream).
#pragma once
#include <cstdint>

struct ntfs_volume;

// State bits of an inode.
constexpr uint32_t kNtfsInodeDirty = 0x1;              // the record must be written back
constexpr uint32_t kNtfsInodeAttrList = 0x2;           // the file has an attribute list
constexpr uint32_t kNtfsInodeAttrListDirty = 0x4;
constexpr uint32_t kNtfsInodeFileNameDirty = 0x8;

// An attribute list longer than this is corrupt.
constexpr uint32_t kNtfsMaxAttrListSize = 0x40000;

struct ntfs_inode {
    uint64_t mftNumber;                 // the low 48 bits of the reference it was opened with
    uint8_t* record;                    // owned; the volume's MFT record size
    ntfs_volume* volume;
    uint32_t state;                     // kNtfsInode* bits
    uint32_t fileAttributes;            // from $STANDARD_INFORMATION
    uint32_t attrListSize;              // bytes
    uint8_t* attrList;                  // owned, or null
    // For a base inode the number of open extent inodes; -1 marks an extent inode.
    int32_t extentCount;
    union {
        ntfs_inode** extents;           // base inode: owned table, capacity a multiple of 4
        ntfs_inode* base;               // extent inode
    };
    int64_t dataSize;                   // of the unnamed $DATA
    int64_t allocatedSize;
    // Seconds since 1 January 1970.
    uint32_t creationTime;
    uint32_t lastDataChangeTime;
    uint32_t lastMftChangeTime;
    uint32_t lastAccessTime;
};

// The inode of the record at the reference's low 48 bits (a nonzero high
// 16 bits must equal the record's sequence number), with its attribute list
// read and its $STANDARD_INFORMATION and unnamed $DATA values cached; or
// null with the error in g_ntfs_errno: -2 for a null volume, -34 for a
// record not in use, -24 for an attribute list over 256 KiB or read short,
// or the read's or lookup's error. Nothing half-built is left behind.
ntfs_inode* ntfs_inode_open(ntfs_volume* volume, uint64_t mref, uint64_t partitionOffset);

// How a changed inode reaches the disk. The read side writes nothing of its
// own: the write side, the only one that changes an inode, installs its
// write-back here (ntfs/write/NtfsInodeSync.cpp, `ntfs_inode_sync`), and
// closing an inode or unmounting brings a changed inode out through it.
// The write-back gives 0, or -1 with the error in g_ntfs_errno.
using NtfsInodeWriteBack = int (*)(ntfs_inode* inode, uint64_t partitionOffset);
// Installs the write-back (null takes it away) and gives the one it replaces.
NtfsInodeWriteBack ntfs_inode_set_write_back(NtfsInodeWriteBack writeBack);
// Writes a changed inode back through the installed write-back. With none
// installed nothing can be written: -1 with -5, the inode still changed.
int ntfs_inode_write_back(ntfs_inode* inode, uint64_t partitionOffset);

// Marks the inode changed, and for an extent inode its base as well.
void ntfs_inode_mark_dirty(ntfs_inode* inode);

// Read a state bit and clear it in one step.
bool ntfs_inode_test_and_clear_dirty(ntfs_inode* inode);
bool ntfs_inode_test_and_clear_attr_list_dirty(ntfs_inode* inode);
bool ntfs_inode_test_and_clear_file_name_dirty(ntfs_inode* inode);

// Sets the data-change, MFT-change and access times to now and marks the
// inode dirty and file-name dirty; not on a read-only volume, nor one that
// keeps no access times, nor for records 0 to 15 other than the root folder.
void ntfs_inode_update_time(ntfs_inode* inode);

// Writes a changed inode back (`ntfs_inode_write_back`), closes its extent
// inodes (an extent inode leaves its base's table) and frees it: 0. -1 with
// -5 (or -24 when that was the cause) when something could not be written
// back; the inode then stays open and its caller still owns it. A null inode
// gives 0.
int ntfs_inode_close(ntfs_inode* inode, uint64_t partitionOffset);

// Frees the attribute list, record buffer and inode without writing
// anything (nor touching extent inodes): 0.
int ntfs_inode_release(ntfs_inode* inode);

// A zero-filled inode on the volume, or null (-4).
ntfs_inode* ntfs_inode_allocate(ntfs_volume* volume);

// The extent inode of the record at the reference's low 48 bits: from the
// base's table when open (a nonzero sequence number that differs from the
// record's is a stale reference: null with -24), else read and added to the
// table. Null with -2 for a null base, or the read's error.
ntfs_inode* ntfs_extent_inode_open(ntfs_inode* base, uint64_t mref, uint64_t partitionOffset);

// Adds an extent inode to its base's table (grown 4 entries at a time):
// false with -4 when out of memory.
bool ntfs_inode_attach_extent(ntfs_inode* base, ntfs_inode* extent);

// Frees an extent inode that never made it into its base's table.
void ntfs_extent_inode_release(ntfs_inode* inode);

// Sets the access time to now for record 5 and records from 16 on, unless
// the volume is read-only or keeps no access times (every mounted volume).
void ntfs_inode_update_atime(ntfs_inode* inode);

// 100-ns units since 1601 to seconds since 1970.
int64_t ntfs_time_to_unix(int64_t ntfsTime);
// Seconds since 1970 (taken as a signed 32-bit count) to 100-ns units since 1601.
int64_t ntfs_time_from_unix(uint32_t seconds);
