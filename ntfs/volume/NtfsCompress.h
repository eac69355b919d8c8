// Reading compressed attributes: each compression block is classified by
// its runlist (stored whole, compressed, or sparse), read, and expanded with
// LZNT1 (Lznt1.h) when it is compressed.
#pragma once
#include <cstdint>

#include "ntfs/volume/NtfsRunlist.h"

struct ntfs_attr;

// Reads `count` bytes at byte `pos` of a compressed attribute; the part
// past the initialized size reads as zeros. The bytes read, or -1 when none
// could be read: -2 bad arguments or an attribute not marked compressed, -3
// encrypted, -24 a corrupt runlist or compression unit, -25 data that does
// not expand, or the device's error.
int64_t ntfs_compressed_attr_pread(ntfs_attr* attr, int64_t pos, int64_t count, void* buf, uint64_t partitionOffset);

// True when the block of `clusters` clusters starting at `vcn`, whose first
// cluster lies in `run`, is stored compressed: not all of its clusters are
// real ones.
bool ntfs_is_cb_compressed(ntfs_attr* attr, const runlist_element* run, int64_t vcn, int64_t clusters,
                           uint64_t partitionOffset);
