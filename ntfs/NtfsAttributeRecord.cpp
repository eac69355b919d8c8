/*
 * Declares the attribute record operations (resizing, adding, removing, and switching records
 * between resident and non-resident) without doing any of them. Each one sets g_ntfs_errno to
 * kNtfsErrNotSupported and fails.
 */
#include "ntfs/NtfsAttributeRecord.h"

#include "ntfs/NtfsErrors.h"

namespace {
// Every operation here ends through this, answering -1 with the not-supported error and changing
// nothing.
int NotYet() {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
}  // namespace

int ntfs_attr_record_resize(uint8_t*, uint8_t*, uint32_t) { return NotYet(); }
int ntfs_make_room_for_attr(uint8_t*, uint8_t*, uint32_t) { return NotYet(); }
int ntfs_resident_attr_value_resize(uint8_t*, uint8_t*, uint32_t) { return NotYet(); }
// The attrdef lookup answers null instead, with the same error set.
const uint8_t* ntfs_attr_find_in_attrdef(const ntfs_volume*, uint32_t) {
    NotYet();
    return nullptr;
}
int ntfs_attr_size_bounds_check(const ntfs_volume*, uint32_t, int64_t) { return NotYet(); }
int ntfs_attr_can_be_resident(const ntfs_volume*, uint32_t) { return NotYet(); }
int ntfs_attr_can_be_non_resident(const ntfs_volume*, uint32_t) { return NotYet(); }
int ntfs_resident_attr_record_add(ntfs_inode*, uint32_t, const ntfschar*, uint8_t, const uint8_t*, uint32_t, uint16_t,
                                  uint64_t) {
    return NotYet();
}
int ntfs_non_resident_attr_record_add(ntfs_inode*, uint32_t, const ntfschar*, uint8_t, int64_t, int, uint16_t,
                                      uint64_t) {
    return NotYet();
}
int ntfs_attr_record_rm(ntfs_attr_search_ctx*, uint64_t) { return NotYet(); }
int ntfs_attr_make_non_resident(ntfs_attr*, ntfs_attr_search_ctx*, uint64_t) { return NotYet(); }
int ntfs_attr_make_resident(ntfs_attr*, ntfs_attr_search_ctx*, uint64_t) { return NotYet(); }
