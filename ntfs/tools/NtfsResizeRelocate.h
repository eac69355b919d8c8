// The steps of the resize that change the volume: every run that lies at or
// past the new end moved into free clusters below it (the attribute's
// mapping pairs rewritten in its record, $MFT's own data last, from its
// highest VCN down), the bad-cluster list brought to the new size, $Bitmap
// given data of the new length, and the boot sector given the new size (and
// $MFTMirr's new place). They work on the resize context, whose cluster
// bitmap tells which clusters are free; 0 is success and -1 failure.
#pragma once
#include <cstdint>

#include "ntfs/tools/NtfsResizeContext.h"

struct ntfs_volume;
struct ntfs_attr_search_ctx;

// The free-cluster search's state, kept between searches: where the next
// one starts, and the longest free range it can still hope to find (0:
// unknown, the next search takes its limit). Each resize starts them afresh
// (resize_reset_free_search).
extern int64_t g_qwFreeSearchPos;
extern int64_t g_qwLargestFreeRun;
void resize_reset_free_search();

// Moves everything that lies at or past the new size: every record once,
// then $MFT's data extent by extent from its highest VCN down. Both
// counters (when given) grow by 1 per cluster copied. New clusters are
// marked in $Bitmap before a record names them, and the boot sector names
// $MFTMirr's new place once its record does: a resize that stops part way
// leaves a volume that mounts, with every file where one record says.
int resize_relocate_inodes(ntfs_resize* resize, uint64_t* margin, uint64_t* accumulator, uint64_t partitionOffset);
// One record; `mftPass` 1 moves only $MFT's data (the extent at the highest
// VCN still to move), 0 everything else. A record not in use is skipped.
int resize_relocate_inode(ntfs_resize* resize, uint64_t mref, int mftPass, uint64_t* margin, uint64_t* accumulator,
                          uint64_t partitionOffset);
// The attributes of the current record (the context's buffer).
int resize_relocate_attributes(ntfs_resize* resize, int mftPass, uint64_t* margin, uint64_t* accumulator,
                               uint64_t partitionOffset);
// The attribute the context's search stands on: its runs past the new size
// moved, its mapping pairs rewritten in the record.
int resize_relocate_attribute(ntfs_resize* resize, uint64_t* margin, uint64_t* accumulator,
                              uint64_t partitionOffset);
// The run `run` of *rl (the array may be reallocated): left alone when it
// ends by the new size, split at it when it straddles it (the tail becomes
// the next element), else copied to new clusters that take its place.
int resize_relocate_run(ntfs_resize* resize, runlist_element** rl, int run, uint64_t* margin,
                        uint64_t* accumulator, uint64_t partitionOffset);

// `wanted` free clusters below `limit`, marked used in the bitmap, as a new
// runlist from VCN 0 (freed with std::free); `hint` starts the first search
// at the middle. Null with -2 for nothing wanted, -15 when they are not there
// (the clusters found so far are given back to the bitmap), -4.
runlist_element* resize_alloc_clusters(ntfs_resize* resize, lcn_bitmap* bitmap, int64_t wanted, int64_t limit,
                                       int hint);
// One free range for run->length clusters below `limit` (the longest met
// when no range is that long): run->lcn and run->length are set and the
// clusters marked used. 0, or -1 with -15 when nothing usable is free.
int resize_find_free_clusters(lcn_bitmap* bitmap, runlist_element* run, int64_t limit, int hint);
// Copies `count` clusters from `source` to `destination`: 0, or -1 at the
// first cluster that cannot be read or written (what was not read is never
// written). The counters grow by 1 per cluster copied.
int resize_copy_clusters(ntfs_resize* resize, int64_t destination, int64_t source, int64_t count, uint64_t* margin,
                         uint64_t* accumulator, uint64_t partitionOffset);
// Writes the runlist's mapping pairs into the attribute the search context
// stands on, growing it inside its record when they need more room. The
// runlist's unmapped ends are mended first (it may be reallocated). The
// record changes in memory only.
int resize_replace_attribute_runlist(ntfs_resize* resize, ntfs_volume* volume, ntfs_attr_search_ctx* ctx,
                                     runlist_element** rl);

// $BadClus's "$Bad" cut or extended (by a hole) to the new size, its record written.
int resize_shrink_badclus(ntfs_resize* resize, uint64_t partitionOffset);
// $Bitmap's data made the new size's bitmap (new clusters when shrinking),
// written, and its record written.
int resize_update_bitmap(ntfs_resize* resize, uint64_t partitionOffset);
// The boot sector's total sectors made the new size (and $MFTMirr's first
// cluster its new place, which the relocation already wrote there when the
// mirror moved: from then on its records went to the new place). A read or
// a write that fails fails the step.
int resize_update_boot_sector(ntfs_resize* resize, uint64_t partitionOffset);
// The boot sector as resize_update_boot_sector makes it (the new size),
// written to the backup's place: the last sector (512 bytes at the least) of
// the partition of `partitionBytes`, which lies past the volume's last
// cluster, outside the old volume's data. The resize writes it first: when
// it fails, the boot sector still names the old size. A read or a write
// that fails fails the step.
int resize_update_backup_boot_sector(ntfs_resize* resize, uint64_t partitionBytes, uint64_t partitionOffset);
