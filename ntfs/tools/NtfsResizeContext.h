// The resize planner's context and the rules it measures by: which runs of
// which system files a resize cannot move, the clusters in use, and the
// smallest size the volume could take. The minimum size of the start-up
// checks uses the constraints of $MFT's record alone; the volume check and
// the resize tool collect them over every record.
#pragma once
#include <cstdint>

#include "ntfs/volume/NtfsRunlist.h"

struct ntfs_volume;
struct ntfs_inode;
struct ntfs_attr_search_ctx;

struct lcn_bitmap {
    int64_t size;  // bytes
    uint8_t* bm;   // owned by the context
};

struct ntfs_resize {
    ntfs_volume* vol;
    int64_t newVolumeSize;        // clusters
    ntfs_attr_search_ctx* ctx;    // of the attribute being processed
    uint64_t relocations;         // clusters that would have to move
    int64_t inuse;                // clusters in use
    runlist_element mftmirRl;     // the new place of $MFTMirr's data
    int64_t mftmirOld;            // its old first cluster; 0: not moved
    ntfs_inode* ni;               // the inode being processed
    uint64_t mref;                // its record number
    uint8_t* mrec;                // one record (owned)
    int dirtyInode;               // 0 clean, 2 a runlist changed in memory, 1 the record to be written
    int shrink;
    int64_t badclusters;
    int64_t mftHighestVcn;
    lcn_bitmap lcnBitmap;
    int64_t lastUnsupp;           // the highest cluster the resize cannot move
};

// Constraints of MFT record 0 only: 0 or -1.
int resize_collect_constraints_mft(ntfs_resize* resize, uint64_t partitionOffset);
// Constraints of the current inode's attributes (through its attribute
// list); without a current inode, of the attributes of `record` (the current
// record, fixed up, one without an attribute list). 0, or -1: a constraint
// fails, or the walk stops before the end of the attributes (logged, naming
// the record).
int resize_collect_inode_constraints(ntfs_resize* resize, uint64_t partitionOffset, uint8_t* record = nullptr);
// Constraints of the attribute the context stands on: 0 or -1.
int resize_collect_attr_constraints(ntfs_resize* resize);
// The last unsupported cluster is at least the last cluster in use.
void resize_set_disk_usage_constraint(ntfs_resize* resize);
// The smallest size in units of `unit` bytes (the last unsupported cluster,
// raised by 2, in whole units): 0, or -1 when that cluster lies beyond the
// volume or the unit is 0. 64 bits; *minimum saturates, never wraps.
int resize_advise_min_size(ntfs_resize* resize, uint32_t unit, uint64_t* minimum);
// 1 for $BadClus's "$Bad" stream, 0 for any other attribute, -1 (-2) without one.
int resize_is_badclus_list(uint64_t mref, const uint8_t* attribute);
