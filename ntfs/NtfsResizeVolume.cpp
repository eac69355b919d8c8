/*
 * Whole-volume resize and estimate both set kNtfsErrNotSupported, store 2 in status when one is
 * given, and return -1. The internal steps do the same without a status.
 */
#include "ntfs/NtfsResizeVolume.h"

#include "ntfs/NtfsErrors.h"

namespace {
int NotYet(int* status) {
    g_ntfs_errno = kNtfsErrNotSupported;
    if (status) *status = 2;
    return -1;
}
} // namespace

int ntfs_resize_volume(plm::Device*, uint64_t, uint64_t, uint64_t, uint64_t, uint32_t, uint32_t, int, uint32_t*,
                       int64_t*, uint64_t*, uint64_t*, uint64_t*, int* status) {
    return NotYet(status);
}
int ntfs_resize_estimate(plm::Device*, uint64_t, uint64_t, uint64_t, uint64_t, uint32_t, uint32_t, int, uint32_t,
                         uint32_t, uint64_t*, uint64_t*, int* status) {
    return NotYet(status);
}
int resize_collect_constraints_all(ntfs_resize*, uint64_t) { return NotYet(nullptr); }
int resize_check_shrink_constraints(ntfs_resize*) { return NotYet(nullptr); }
int resize_prepare_volume_fixup(ntfs_resize*, ntfs_volume*, uint64_t) { return NotYet(nullptr); }
int ntfs_size_to_text(double, char* text) {
    if (text) *text = 0;
    return 1;
}
// 256 minus the low byte, so the result runs from 1 to 256: value 0x1F0 gives 256 - 0xF0 = 16, and
// value 0 gives 256.
int ntfs_size_byte_magnitude(uint32_t value) { return 256 - int(value & 0xFF); }
