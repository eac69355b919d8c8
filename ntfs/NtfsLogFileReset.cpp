/*
 * Log file emptying, reset and volume flag writing all return -1. A null volume gets
 * kNtfsErrInvalid, and anything else gets kNtfsErrNotSupported.
 */
#include "ntfs/NtfsLogFileReset.h"

#include "ntfs/NtfsErrors.h"

int ntfs_empty_logfile(ntfs_attr*, uint64_t) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}

int ntfs_logfile_reset(ntfs_volume* volume, uint64_t) {
    g_ntfs_errno = volume ? kNtfsErrNotSupported : kNtfsErrInvalid;
    return -1;
}

int ntfs_volume_write_flags(ntfs_volume* volume, uint32_t, uint64_t) {
    g_ntfs_errno = volume ? kNtfsErrNotSupported : kNtfsErrInvalid;
    return -1;
}
