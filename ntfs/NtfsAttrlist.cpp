/*
 * Attribute-list entry points for NTFS inodes. Only the entry length and the dirty mark compute
 * anything. Every other routine sets g_ntfs_errno to kNtfsErrNotSupported through NotYet and
 * returns -1.
 */
#include "ntfs/NtfsAttrlist.h"

#include "ntfs/NtfsErrors.h"
#include "ntfs/NtfsInode.h"

namespace {
int NotYet() {
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
}  // namespace

// Twice the name length plus 30, rounded up to a multiple of 8: nameLength 4 gives 45 & ~7 = 40,
// and nameLength 0 gives 32.
uint32_t ntfs_attrlist_entry_length(uint32_t nameLength) { return (2 * nameLength + 37) & ~7u; }
int ntfs_attrlist_entry_add(ntfs_inode*, const uint8_t*, uint64_t) { return NotYet(); }
int ntfs_attrlist_entry_rm(ntfs_attr_search_ctx*, uint64_t) { return NotYet(); }
int ntfs_attrlist_need(ntfs_inode*) { return NotYet(); }
void ntfs_attrlist_mark_dirty(ntfs_inode* inode) {
    if (inode == nullptr) return;
    ntfs_inode* base = inode->extentCount == -1 ? inode->base : inode;
    base->state |= kNtfsInodeAttrListDirty;
}
int ntfs_inode_add_attrlist(ntfs_inode*, uint64_t) { return NotYet(); }
int ntfs_inode_free_space(ntfs_inode*, int64_t, uint64_t) { return NotYet(); }
int ntfs_inode_attach_all_extents(ntfs_inode*, uint64_t) { return NotYet(); }
int ntfs_attr_record_move_to(ntfs_attr_search_ctx*, ntfs_inode*, uint64_t) { return NotYet(); }
int ntfs_attr_record_move_away(ntfs_attr_search_ctx*, int64_t, uint64_t) { return NotYet(); }
