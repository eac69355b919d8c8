// Attribute records changed inside MFT record buffers: a record resized or
// a gap opened for a new one, resident values resized, resident and
// non-resident records added and removed (with their attribute-list entry,
// and the MFT record itself when it empties), and attributes turned from
// resident to non-resident and back. $AttrDef decides which types may be
// resident or non-resident and which sizes they may take.
//
// The changed records reach the disk by inode write-back: every routine
// that changes an inode's record marks the inode dirty. A routine that
// fails leaves the record as it found it, except where its comment says.
#pragma once
#include <cstdint>

#include "ntfs/format/NtfsNames.h"

struct ntfs_attr;
struct ntfs_attr_search_ctx;
struct ntfs_inode;
struct ntfs_volume;

// $AttrDef entries: 160 bytes each, sorted by type, type 0 ends the table.
constexpr uint32_t kNtfsAttrDefEntrySize = 160;
constexpr uint32_t kNtfsAttrDefMustBeResident = 0x40;

// Resizes the attribute record (length rounded up to 8) inside its MFT
// record, moving the attributes that follow; 0 keeps the field and removes
// the record. 0, or -1: -15 no room, -2 a record or attribute that does
// not lie inside the bytes in use.
int ntfs_attr_record_resize(uint8_t* mftRecord, uint8_t* attribute, uint32_t newLength);

// Opens a gap of `size` bytes (rounded up to 8) at `position` by moving
// everything from there to the end of the used bytes up. 0, or -1: -2 a
// position outside [first attribute, end marker], -15 no room.
int ntfs_make_room_for_attr(uint8_t* mftRecord, uint8_t* position, uint32_t size);

// Resizes a resident value; new bytes are zeros. 0, or -1: -24 a name
// placed after the value, -15 no room, -2 a damaged record.
int ntfs_resident_attr_value_resize(uint8_t* mftRecord, uint8_t* attribute, uint32_t newLength);

// The volume's $AttrDef entry of the type, or null: -2 no table or type 0,
// -34 not listed.
const uint8_t* ntfs_attr_find_in_attrdef(const ntfs_volume* volume, uint32_t type);
// 0 when a value of `size` bytes is allowed for the type; -1 with +34
// (out of range), -2 (negative) or the lookup's error.
int ntfs_attr_size_bounds_check(const ntfs_volume* volume, uint32_t type, int64_t size);
// 0 when the type may be resident (every type but $INDEX_ALLOCATION), or
// -1 (-3 refused, -2 no table or type 0).
int ntfs_attr_can_be_resident(const ntfs_volume* volume, uint32_t type);
// 0 when the type may be non-resident, or -1 (-3 must be resident, or the
// $AttrDef lookup's error).
int ntfs_attr_can_be_non_resident(const ntfs_volume* volume, uint32_t type);

// Adds a resident record of the type and name with the value (zeros when
// `value` is null) to the inode's own MFT record, and its entry to the
// base's attribute list. The record's offset in the MFT record, or -1:
// -2, -3, -27 already present, -24, -15 no room, or the list's error.
int ntfs_resident_attr_record_add(ntfs_inode* inode, uint32_t type, const ntfschar* name, uint8_t nameLength,
                                  const uint8_t* value, uint32_t valueLength, uint16_t flags,
                                  uint64_t partitionOffset);
// Adds an empty non-resident record (an extent from `lowestVcn`, with room
// for `mappingPairsSize` bytes of mapping pairs) to the inode's own MFT
// record and its entry to the list. The offset of the record inside the
// MFT record where a lookup finds it, or -1 as above.
int ntfs_non_resident_attr_record_add(ntfs_inode* inode, uint32_t type, const ntfschar* name, uint8_t nameLength,
                                      int64_t lowestVcn, int mappingPairsSize, uint16_t flags,
                                      uint64_t partitionOffset);

// Removes the record the context points at, with its list entry; an MFT
// record left empty is freed, and a list that names no extent any more is
// dropped. 0 or -1.
int ntfs_attr_record_rm(ntfs_attr_search_ctx* ctx, uint64_t partitionOffset);

// Turns a resident attribute non-resident: clusters allocated and written,
// the record rewritten with its mapping pairs. The context points at its
// record. 0 or -1 (the attribute and its record unchanged).
int ntfs_attr_make_non_resident(ntfs_attr* attr, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset);
// Turns a non-resident attribute (one extent, the context at it) resident:
// the value read into the record, the clusters freed. 0 or -1: -3 $MFT's
// $BITMAP, -10 compressed or encrypted, -15 no room, -24.
int ntfs_attr_make_resident(ntfs_attr* attr, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset);
