// Writing bytes of an open attribute in place: the bitmaps of the allocators
// and the MFT bitmap's new bytes go through here. A resident value is
// changed in its record (the inode is marked changed and written back when
// it is closed); a non-resident one through its runlist, inside the
// initialized size only (growing an attribute is the caller's business).
#pragma once
#include <cstdint>

struct ntfs_attr;

// `count`, or -1: -2 bad arguments, -10 a compressed or encrypted attribute
// or a range past the initialized size (past the value for a resident one),
// else what the runlist write or the attribute search gave.
int64_t ntfs_attr_pwrite(ntfs_attr* attr, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset);
