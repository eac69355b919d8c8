/*
 * Resize relocation entry points and the shared free-cluster search state. g_qwFreeSearchPos and
 * g_qwLargestFreeRun are file-level globals, and resize_reset_free_search is the only code here
 * that writes them, setting both to 0. Every relocation, allocation, copy and update routine sets
 * kNtfsErrNotSupported through NotYet and fails.
 */
#include "ntfs/NtfsResizeRelocate.h"

#include "ntfs/NtfsErrors.h"

int64_t g_qwFreeSearchPos = 0;
int64_t g_qwLargestFreeRun = 0;

void resize_reset_free_search() {
    g_qwFreeSearchPos = 0;
    g_qwLargestFreeRun = 0;
}

namespace {
int NotYet() {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
} // namespace

int resize_relocate_inodes(ntfs_resize*, uint64_t*, uint64_t*, uint64_t) { return NotYet(); }
int resize_relocate_inode(ntfs_resize*, uint64_t, int, uint64_t*, uint64_t*, uint64_t) { return NotYet(); }
int resize_relocate_attributes(ntfs_resize*, int, uint64_t*, uint64_t*, uint64_t) { return NotYet(); }
int resize_relocate_attribute(ntfs_resize*, uint64_t*, uint64_t*, uint64_t) { return NotYet(); }
int resize_relocate_run(ntfs_resize*, runlist_element**, int, uint64_t*, uint64_t*, uint64_t) { return NotYet(); }
// Fails with a null runlist, and the -1 from NotYet is dropped.
runlist_element* resize_alloc_clusters(ntfs_resize*, lcn_bitmap*, int64_t, int64_t, int) {
    NotYet();
    return nullptr;
}
int resize_find_free_clusters(lcn_bitmap*, runlist_element*, int64_t, int) { return NotYet(); }
int resize_copy_clusters(ntfs_resize*, int64_t, int64_t, int64_t, uint64_t*, uint64_t*, uint64_t) { return NotYet(); }
int resize_replace_attribute_runlist(ntfs_resize*, ntfs_volume*, ntfs_attr_search_ctx*, runlist_element**) {
    return NotYet();
}
int resize_shrink_badclus(ntfs_resize*, uint64_t) { return NotYet(); }
int resize_update_bitmap(ntfs_resize*, uint64_t) { return NotYet(); }
int resize_update_boot_sector(ntfs_resize*, uint64_t) { return NotYet(); }
