// Writing bytes into an attribute's value: the one path through which the
// engine's bitmaps, attribute lists, $LogFile and file data are written. A
// write past the end grows the attribute first; a resident value is changed
// in its record and the record written; a non-resident one has the gap
// between its initialized size and the write zeroed, holes that receive data
// given clusters, and its bytes written through the runlist.
#pragma once
#include <cstdint>

struct ntfs_attr;

// The bytes written (all of `count`, or fewer when a write stopped part way
// and nothing had to be undone), or -1: -2 bad arguments, -3 encrypted, -10
// compressed (or a partial write past a raised initialized size), -24 a
// value outside its record, a corrupt runlist or a transfer that moved
// nothing, else the error of the failed step. A failure puts back the
// initialized size and data size the write raised.
int64_t ntfs_attr_pwrite(ntfs_attr* attr, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset);

// Writes `blockCount` multi-sector records of `blockSize` bytes (a multiple
// of 512) from `buf` at `pos`: each gets its update sequence applied, the
// blocks are written through ntfs_attr_pwrite and the buffer is put back as
// it was. The whole blocks written, or <= 0: -1 with -2 for bad arguments, 0
// for no blocks (or when the first block cannot be prepared).
int64_t ntfs_attr_mst_pwrite(ntfs_attr* attr, int64_t pos, int64_t blockCount, uint32_t blockSize, void* buf,
                             uint64_t partitionOffset);
