// The writing side of runlists: encoding a runlist as the mapping pairs of a
// non-resident attribute record (the inverse of ntfs_decompress_mapping_pairs
// in NtfsRunlist.h), cutting a runlist at a VCN, and writing bytes through a
// runlist to the volume.
//
// One mapping pair: a header byte (low nibble the bytes of the run length,
// high nibble the bytes of the LCN change), the length, then the change from
// the previous run's LCN, both little-endian signed in the fewest bytes; a
// header 0 ends the array. On NTFS 3.0 and later a hole carries no LCN bytes.
#pragma once
#include <cstdint>

#include "ntfs/volume/NtfsRunlist.h"

struct ntfs_volume;

// The fewest bytes that hold the value as a little-endian signed number (1 to 8).
int ntfs_get_nr_significant_bytes(int64_t value);
// Writes those bytes at dst; the bytes written, or -1 with -15 when one
// would go past `last` (the last usable byte).
int ntfs_write_significant_bytes(uint8_t* dst, const uint8_t* last, int64_t value);

// The bytes the mapping pairs of the runlist from `startVcn` need, the
// terminating 0 included; -1 with -2 (bad arguments, a start outside the
// runlist, an unmapped run) or -24 (a corrupt run). Agrees byte for byte
// with ntfs_mapping_pairs_build.
int64_t ntfs_get_size_for_mapping_pairs(const ntfs_volume* volume, const runlist_element* rl, int64_t startVcn);
// Encodes the runlist from `startVcn` into dst[0, size): 0, or -1 with -15
// when it did not fit (the array then ends after the last whole pair and
// *stopVcn, when given, is where the next extent has to begin), -2 or -24 as
// above. On success *stopVcn is the runlist's end.
int ntfs_mapping_pairs_build(const ntfs_volume* volume, uint8_t* dst, int dstSize, const runlist_element* rl,
                             int64_t startVcn, int64_t* stopVcn);

// Cuts the runlist at `startVcn`: the run holding it is shortened and a
// terminator with LCN_ENOENT follows (the run itself becomes it when it
// starts there). 0, or -1 with -2 or -24 (a VCN outside the runlist, or one
// at its end already). The array may move to a smaller block.
int ntfs_rl_truncate(runlist_element** arl, int64_t startVcn);

// Writes `count` bytes of buf at byte `pos` of the attribute whose runlist
// this is. Zeros over a hole count as written; anything else there is an
// error. On a read-only volume nothing reaches the disk. `count`, or -1: -2
// bad arguments, -24 a hole given data, a run not mapped, the runlist's end
// or a short write, else the device's error. A write that stops part way
// fails as a whole (the bytes before the stop may be on disk).
int64_t ntfs_rl_pwrite(const ntfs_volume* volume, const runlist_element* rl, int64_t pos, int64_t count,
                       const void* buf, uint64_t partitionOffset);

// 1 when the runlist holds a hole, 0 when not, -1 with -2 for none or an unmapped run.
int ntfs_rl_sparse(const runlist_element* rl);
// Bytes covered by real clusters, or -1 with -2 for none or an unmapped run.
int64_t ntfs_rl_get_compressed_size(const ntfs_volume* volume, const runlist_element* rl);
