// Attribute lists and extent records kept in step: the in-memory list of a
// base inode gains and loses entries, is created when a record fills, and
// attribute records move between the base record and extent records. The
// list reaches the disk by inode write-back (the attribute-list-dirty
// state); entries are read through the decoder of NtfsAttributeList.h.
#pragma once
#include <cstdint>

struct ntfs_attr_search_ctx;
struct ntfs_inode;

// The length of the list entry of an attribute with a name of that many
// units: (2 x units + 37) rounded down to 8 (32 unnamed, 40 for 2-5 units).
uint32_t ntfs_attrlist_entry_length(uint32_t nameLength);

// Lists the record, which lives in the inode's MFT record, in the base's
// attribute list. 0, or -1: -2, -34 no list, -27 already listed, -4, or
// the list resize's error.
int ntfs_attrlist_entry_add(ntfs_inode* inode, const uint8_t* attribute, uint64_t partitionOffset);
// Drops the list entry of the context's attribute. 0 or -1 (-2, -34, -4).
int ntfs_attrlist_entry_rm(ntfs_attr_search_ctx* ctx, uint64_t partitionOffset);
// 1 when the list names an MFT record other than the inode's own, 0 when
// not, -1 with -2 (no list).
int ntfs_attrlist_need(ntfs_inode* inode);
// Marks the base inode's list changed.
void ntfs_attrlist_mark_dirty(ntfs_inode* inode);

// Creates the attribute list of a base inode without one, listing every
// attribute of its record, and adds the resident $ATTRIBUTE_LIST record
// (moving attributes out when there is no room). 0, or -1 with everything
// undone: -2, -27 a list or extents already, -24, -4.
int ntfs_inode_add_attrlist(ntfs_inode* inode, uint64_t partitionOffset);
// Moves attributes from $FILE_NAME on into extent records until at least
// `bytes` are free in the inode's MFT record. 0, or -1 (-15 nothing left).
int ntfs_inode_free_space(ntfs_inode* inode, int64_t bytes, uint64_t partitionOffset);
// Opens every extent record the base's list names. 0 or -1.
int ntfs_inode_attach_all_extents(ntfs_inode* inode, uint64_t partitionOffset);

// Moves the context's record into the target inode's MFT record and points
// its list entry there. 0, or -1: -2, -27 present there, -15 no room.
int ntfs_attr_record_move_to(ntfs_attr_search_ctx* ctx, ntfs_inode* target, uint64_t partitionOffset);
// Moves the context's record to an extent record with room for it and
// `extra` more bytes, a new one when none has. 0 or -1.
int ntfs_attr_record_move_away(ntfs_attr_search_ctx* ctx, int64_t extra, uint64_t partitionOffset);
