/*
 * Label writing and resident value resizing: both label calls set kNtfsErrNotSupported and return
 * 0, and the resize returns -1.
 */
#include "ntfs/NtfsLabel.h"

#include "ntfs/NtfsErrors.h"

int ntfs_write_label(plm::Device*, uint64_t, const char*) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return 0;
}
int ntfs_change_label(ntfs_volume*, const char*, uint64_t) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return 0;
}
int ntfs_resident_value_resize(uint8_t*, uint8_t*, uint32_t) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
