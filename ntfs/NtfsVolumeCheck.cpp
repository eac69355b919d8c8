/*
 * Bit operations on LSB-first byte bitmaps, plus the volume check routines. The check routines set
 * kNtfsErrNotSupported and return -1, except the two void ones, which do nothing.
 */
#include "ntfs/NtfsVolumeCheck.h"

#include "ntfs/NtfsErrors.h"

// Bit n sits in byte n >> 3 at position n & 7: bit 10 is byte 1, mask 0x04.
int ntfs_bit_get(const uint8_t* bits, uint64_t bit) { return (bits[bit >> 3] >> (bit & 7)) & 1; }

void ntfs_bit_set(uint8_t* bits, uint64_t bit, int value) {
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    // Any value other than 0 or 1 leaves the bit as it was.
    if (value == 1) bits[bit >> 3] |= mask;
    else if (value == 0) bits[bit >> 3] &= static_cast<uint8_t>(~mask);
}

int ntfs_bit_get_and_set(uint8_t* bits, uint64_t bit, int value) {
    // Returns the old bit, or -1 for a value that is not 0 or 1, and writes only when the bit
    // changes.
    if (value != 0 && value != 1) return -1;
    const int old = ntfs_bit_get(bits, bit);
    if (old != value) ntfs_bit_set(bits, bit, value);
    return old;
}

void ntfs_bit_toggle(uint8_t* bits, uint64_t bit) { bits[bit >> 3] ^= static_cast<uint8_t>(1u << (bit & 7)); }

int lcn_bitmap_setup(lcn_bitmap*, int64_t) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
void lcn_bitmap_fill_tail(lcn_bitmap*, int64_t) {}
int resize_check_cluster_allocation(ntfs_volume*, ntfs_usage_check*, uint64_t, NtfsSharedClusters) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
int resize_count_bad_clusters(ntfs_resize*, ntfs_volume*, uint64_t) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
int resize_lookup_data_attr(ntfs_volume*, uint64_t, const char*, ntfs_attr_search_ctx** ctx, uint64_t) {
    if (ctx) *ctx = nullptr;
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
void resize_put_data_attr(ntfs_attr_search_ctx*, uint64_t) {}
int resize_load_volume_bitmap(ntfs_volume*, ntfs_usage_check*, int64_t, uint64_t) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
int resize_compare_bitmaps(ntfs_volume*, const lcn_bitmap*, uint64_t) {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
