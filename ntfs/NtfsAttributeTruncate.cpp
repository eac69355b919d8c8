/*
 * Truncating and resizing attributes are not done: each function sets g_ntfs_errno to
 * kNtfsErrNotSupported and answers -1, leaving the attribute untouched.
 */
#include "ntfs/NtfsAttributeTruncate.h"

#include "ntfs/NtfsErrors.h"

static int NotYet()
{
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}

int ntfs_attr_truncate(ntfs_attr*, int64_t, uint64_t) { return NotYet(); }
int ntfs_resident_attr_resize(ntfs_attr*, int64_t, uint64_t) { return NotYet(); }
int ntfs_non_resident_attr_shrink(ntfs_attr*, int64_t, uint64_t) { return NotYet(); }
int ntfs_non_resident_attr_expand(ntfs_attr*, int64_t, uint64_t) { return NotYet(); }
