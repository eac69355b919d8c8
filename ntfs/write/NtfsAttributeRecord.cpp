/*
 * Edits attribute records inside an MFT record buffer: it resizes, inserts and removes them,
 * checks attribute types against $AttrDef, and turns an attribute from resident to non-resident
 * and back. Each entry point first checks the record header and the attribute's bounds with the
 * local helpers, then shifts bytes with ntfs_make_room_for_attr or ntfs_attr_record_resize, which
 * keep the bytes-in-use field current. The adders take their insertion point from a search
 * context, lay out the header, take the record's next instance number, and list the new record in
 * the base inode's attribute list when the base has one. Failures set g_ntfs_errno and return -1;
 * the remover and ntfs_attr_make_non_resident put back what they had changed, and
 * ntfs_attr_make_resident reads the value before touching the record.
 */
#include "ntfs/write/NtfsAttributeRecord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "common/WebPages.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttrlist.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "platform/ByteView.h"

namespace {

using namespace ntfshelp;
namespace nf = ntfsfield;
// A record always keeps these 8 bytes of end marker in use behind its last attribute, so a record
// holding nothing else has bytes in use equal to first attribute plus 8.
constexpr uint32_t kEndMarkerBytes = 8;
// Of a resident attribute's flags, only the bits in this mask (bits 8 to 13) are carried to the
// record when it becomes non-resident; the low byte and the two top bits are dropped.
constexpr uint16_t kResidentFlagsKept = 0x3F00;
// The resident-flags value written for $FILE_NAME records; every other type gets 0.
constexpr uint8_t kResidentIndexed = 1;

// Rounds up to a multiple of 8, the alignment of attribute records and their parts: 13 gives 16,
// 16 stays 16, 0 stays 0.
uint64_t Round8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

// The record's header is sound: the attributes start inside the bytes in
// use, which hold at least the end marker and lie inside the bytes
// allocated. (That the bytes allocated are the buffer's size is checked
// where the volume is known: RecordOfInode.)
bool RecordSound(const uint8_t* record) {
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    const uint32_t first = header.FirstAttribute();
    const uint32_t inUse = header.BytesInUse(), allocated = header.BytesAllocated();
    // The attributes start after the header's size fields at least.
    return first >= nf::record::kBytesAllocated + 4 && uint64_t(first) + kEndMarkerBytes <= inUse &&
           inUse <= allocated;
}

// The attribute lies whole inside the used part of a sound record, after
// its first attribute, with a header of at least 16 bytes.
bool AttributeInside(const uint8_t* record, const uint8_t* a) {
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    // Soundness is checked first, so the bytes-in-use value used below is known to lie within the
    // allocated bytes; an attribute before the first one is refused, which also makes the pointer
    // difference below non-negative.
    if (!RecordSound(record) || a < record + header.FirstAttribute()) return false;
    const uint64_t at = static_cast<uint64_t>(a - record), inUse = header.BytesInUse();
    // The 16-byte common header must be in use before its length field may be read.
    if (at + nf::attr::kCommonHeader > inUse) return false;
    const uint32_t length = NtfsCheckedAttribute(a).length;
    return length >= nf::attr::kCommonHeader && at + length <= inUse;
}

// The inode's record checked against the volume: its bytes allocated are
// the buffer's size at most.
bool RecordOfInode(const ntfs_inode* ni) {
    // Together with RecordSound this bounds every later write: first attribute + 8 <= bytes in use
    // <= bytes allocated <= mftRecordSize.
    return ni && ni->record && ni->volume && RecordSound(ni->record) &&
           NtfsRecordHeaderOf(ni->record).BytesAllocated() <= ni->volume->mftRecordSize;
}

// Callers reach this only after RecordOfInode, so bytes in use never exceed bytes allocated and
// the difference cannot wrap.
uint32_t Free(const uint8_t* record) {
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    return header.BytesAllocated() - header.BytesInUse();
}

// Hands out the header's next instance number and advances it: with 5 stored, the new attribute
// gets 5 and the header then holds 6. ListNewRecord steps it back by one when it removes the
// record again.
uint16_t TakeInstance(uint8_t* record) {
    const uint16_t instance = NtfsRecordHeaderOf(record).NextInstance();
    NtfsRecordHeaderSetterOf(record).SetNextInstance(static_cast<uint16_t>(instance + 1));
    return instance;
}

// The resident value's fields lie inside the attribute.
bool ResidentValueInside(const uint8_t* attribute) {
    // The sums are taken in 64 bits, so a large offset plus length cannot wrap past the
    // attribute's length.
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    const uint32_t length = a.length;
    return !a.nonResident && length >= kResidentHeader && uint64_t(a.ValueOffset()) + a.ValueLength() <= length &&
           (!a.nameLength || uint64_t(a.NameOffset()) + 2u * a.nameLength <= length);
}

// Searches the inode's own record for the attribute before one is added:
// -1 with -27 when it is there, -24 when the search failed, else 0 with the
// context where the new record belongs.
int FindPlace(ntfs_attr_search_ctx* ctx, uint32_t type, const ntfschar* name, uint8_t nameLength,
              const uint8_t* value, uint32_t valueLength) {
    // A hit leaves the context on the existing attribute; a miss leaves ctx->attribute at the
    // place the new record belongs, which both adders read after this returns.
    if (ntfs_attr_find(type, name, nameLength, false, value, valueLength, ctx) == 0) {
        EngineLog("Attribute already present.\n");
        return Fail(kNtfsErrExists);
    }
    if (g_ntfs_errno != kNtfsErrNotFound) return Fail(kNtfsErrIo);
    return 0;
}

// The attribute record with that instance number in a sound record, or null.
uint8_t* FindByInstance(uint8_t* record, uint16_t instance) {
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    const uint32_t inUse = header.BytesInUse();
    const plm::ByteView used(record, inUse);
    // The loop condition keeps each common header inside the bytes in use before its fields are
    // read.
    for (uint64_t at = header.FirstAttribute(); at + nf::attr::kCommonHeader <= inUse;) {
        const NtfsAttribute a = NtfsAttributeAt(used.From(at));
        const uint32_t length = a.length;
        // The walk stops at the end marker, and also on a length below 16 (which could not
        // advance) or one that runs past the bytes in use.
        if (a.type == kNtfsEndMarker || length < nf::attr::kCommonHeader || at + length > inUse) return nullptr;
        if (a.Instance() == instance) return record + at;
        at += length;
    }
    return nullptr;
}

// Lists a record just added to the inode's record in the base's attribute
// list; on failure the record goes again (with its instance number). The
// record itself, found again: growing the list may have moved it. Null on
// failure.
uint8_t* ListNewRecord(ntfs_inode* ni, uint8_t* a, uint64_t partitionOffset) {
    const ntfs_inode* base = BaseOf(ni);
    const NtfsAttribute added = NtfsCheckedAttribute(a);
    // With nothing to list (the record is the list itself, or the base has no list), the record is
    // returned at its own address.
    if (added.type == kNtfsAttributeList || !(base->state & kNtfsInodeAttrList)) return a;
    const uint16_t instance = added.Instance();
    // Adding the list entry can shift the record's bytes, so the record is found again by the
    // instance number it was given when made.
    if (ntfs_attrlist_entry_add(ni, a, partitionOffset) == 0) {
        if (uint8_t* moved = FindByInstance(ni->record, instance)) return moved;
        g_ntfs_errno = kNtfsErrIo;
        return nullptr;
    }
    // The error of the failed add is kept through the clean-up and the log line below.
    NtfsErrnoKeeper keep;
    if (uint8_t* back = FindByInstance(ni->record, instance)) {
        // Resizing to 0 removes the record; the next instance number is then stepped back by one,
        // undoing TakeInstance.
        ntfs_attr_record_resize(ni->record, back, 0);
        NtfsRecordHeaderSetterOf(ni->record)
            .SetNextInstance(static_cast<uint16_t>(NtfsRecordHeaderOf(ni->record).NextInstance() - 1));
    }
    EngineLog("Failed add attribute entry to ATTRIBUTE_LIST.\n");
    return nullptr;
}

// Names the attribute laid out in `length` bytes at `a`, the name at `offset`.
void PutName(uint8_t* a, uint32_t length, uint32_t offset, const ntfschar* name, uint8_t nameLength) {
    const NtfsAttributeSetter set = NtfsAttributeSetterOf(a, length);
    set.SetNameOffset(static_cast<uint16_t>(offset));
    set.SetNameLength(nameLength);
    // Names are 2-byte units: a nameLength of 4 copies 8 bytes.
    if (nameLength) std::memcpy(a + offset, name, 2u * nameLength);
}

} // namespace

// Resizes the attribute record at a to newLength rounded up to 8, moving every byte behind it up
// to the end of bytes in use and updating that field; length 0 removes the record. Example: bytes
// in use 400, old length 72, newLength 100 gives 104 and bytes in use 432. Returns 0 when the
// rounded length already matches, -1 with invalid for null, I/O for an attribute outside the
// record, and no-space when the allocated bytes cannot hold the result.
int ntfs_attr_record_resize(uint8_t* record, uint8_t* a, uint32_t newLength) {
    if (!record || !a) return Fail(kNtfsErrInvalid);
    if (!AttributeInside(record, a)) return Fail(kNtfsErrIo);
    const uint64_t length = Round8(newLength);
    const uint32_t oldLength = NtfsCheckedAttribute(a).length;
    if (length == oldLength) return 0;
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    const uint32_t inUse = header.BytesInUse();
    const uint64_t newInUse = uint64_t(inUse) - oldLength + length;
    if (newInUse > header.BytesAllocated()) return Fail(kNtfsErrNoSpace);
    // The tail runs from the attribute's old end through the end marker; memmove is used because
    // source and destination overlap.
    const size_t tail = inUse - static_cast<size_t>(a + oldLength - record);
    std::memmove(a + length, a + oldLength, tail);
    // A record that grows shows zeros, never bytes of what was moved.
    if (length > oldLength) std::memset(a + oldLength, 0, static_cast<size_t>(length - oldLength));
    NtfsRecordHeaderSetterOf(record).SetBytesInUse(static_cast<uint32_t>(newInUse));
    // A record removed (length 0) leaves its length where the next one now starts.
    if (length >= 8) NtfsAttributeSetterOf(a, static_cast<uint32_t>(length)).SetLength(static_cast<uint32_t>(length));
    return 0;
}

// Opens size bytes, rounded up to 8, at position by moving the bytes from position through the end
// of bytes in use forward; the gap keeps stale bytes that the caller overwrites. Position may be
// any offset from the first attribute up to the start of the end marker. Example: bytes in use
// 416, position at the marker (408), size 90: room 96, the marker moves to 504, bytes in use 512.
int ntfs_make_room_for_attr(uint8_t* record, uint8_t* position, uint32_t size) {
    if (!record || !position) return Fail(kNtfsErrInvalid);
    if (!RecordSound(record)) return Fail(kNtfsErrIo);
    const uint64_t room = Round8(size);
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    const uint32_t inUse = header.BytesInUse(), allocated = header.BytesAllocated();
    if (position < record + header.FirstAttribute()) return Fail(kNtfsErrInvalid);
    const uint64_t at = static_cast<uint64_t>(position - record);
    // A position inside the end marker is refused; RecordSound makes bytes in use at least 8, so
    // the subtraction cannot wrap.
    if (at + room > allocated || at > inUse - kEndMarkerBytes) return Fail(kNtfsErrInvalid);
    // A zero size still goes through the checks above and then changes nothing.
    if (room == 0) return 0;
    if (inUse + room > allocated) return Fail(kNtfsErrNoSpace);
    std::memmove(position + room, position, inUse - at);
    NtfsRecordHeaderSetterOf(record).SetBytesInUse(static_cast<uint32_t>(inUse + room));
    return 0;
}

// Sets a resident attribute's value length: the record becomes value offset plus newLength,
// rounded up to 8. The value keeps its first bytes, and a grown value reads as zeros past its old
// end. The name must lie before the value, because only the value's end moves.
int ntfs_resident_attr_value_resize(uint8_t* record, uint8_t* a, uint32_t newLength) {
    if (!record || !a) return Fail(kNtfsErrInvalid);
    if (!AttributeInside(record, a) || !ResidentValueInside(a)) return Fail(kNtfsErrIo);
    const NtfsAttribute before = NtfsCheckedAttribute(a);
    const uint16_t valueOffset = before.ValueOffset();
    if (before.nameLength && before.NameOffset() >= valueOffset) {
        EngineLog("Eeek!  Name is placed after the attribute value.  Corrupted inode. Please click MENU 'Partition "
                  "- Check file system' to fix the problem and try again.");
        return Fail(kNtfsErrIo);
    }
    // Keeps value offset plus newLength small enough that the resize's rounding to 8 still fits in
    // 32 bits.
    if (uint64_t(valueOffset) + newLength > UINT32_MAX - 7) return Fail(kNtfsErrNoSpace);
    const uint32_t oldLength = before.ValueLength();
    if (ntfs_attr_record_resize(record, a, valueOffset + newLength)) {
        // A full record fails without a log line, leaving no-space in g_ntfs_errno; other failures
        // are logged with their error code kept.
        if (g_ntfs_errno == kNtfsErrNoSpace) return -1;
        NtfsErrnoKeeper keep;
        EngineLog("Eeek!  Attribute record resize failed.  Aborting...\n");
        return -1;
    }
    // The resize only zeroes bytes beyond the old record length, so the old padding between the
    // value's end and the record's end is cleared here too.
    if (newLength > oldLength) std::memset(a + valueOffset + oldLength, 0, newLength - oldLength);
    NtfsCheckedAttributeSetter(a).SetValueLength(newLength);
    return 0;
}

// Returns a pointer into the volume's $AttrDef bytes for that type, or null with not-found. The
// scan expects entries sorted by type: it stops at a type-0 entry or the first type above the one
// sought, so looking for a missing type never reads past the next larger one.
const uint8_t* ntfs_attr_find_in_attrdef(const ntfs_volume* volume, uint32_t type) {
    if (!volume || !volume->attrDef || !type) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    for (uint64_t at = 0; at + kNtfsAttrDefEntrySize <= volume->attrDefLength; at += kNtfsAttrDefEntrySize) {
        const uint8_t* entry = volume->attrDef + at;
        const uint32_t entryType = NtfsAttrDefView{plm::ByteView(entry, kNtfsAttrDefEntrySize)}.Type();
        if (entryType == 0 || entryType > type) break;
        if (entryType == type) return entry;
    }
    g_ntfs_errno = kNtfsErrNotFound;
    return nullptr;
}

// Checks a size against the type's $AttrDef row: a minimum of 0 means none and a maximum of 0 or
// below means none. Example: minimum 16 with size 8 fails with a range error. Attribute lists are
// capped at kNtfsMaxAttrListSize before the lookup, and a type missing from $AttrDef fails with
// not-found.
int ntfs_attr_size_bounds_check(const ntfs_volume* volume, uint32_t type, int64_t size) {
    if (size < 0) return Fail(kNtfsErrInvalid);
    if (type == kNtfsAttributeList && size > int64_t(kNtfsMaxAttrListSize)) return Fail(kNtfsErrRange);
    const uint8_t* entry = ntfs_attr_find_in_attrdef(volume, type);
    if (!entry) return -1;
    const NtfsAttrDefView row{plm::ByteView(entry, kNtfsAttrDefEntrySize)};
    const int64_t minimum = row.MinimumSize(), maximum = row.MaximumSize();
    if ((minimum && minimum > size) || (maximum > 0 && maximum < size)) return Fail(kNtfsErrRange);
    return 0;
}

// Only the volume, its loaded $AttrDef and a nonzero type are checked; the one type refused, with
// an access error, is $INDEX_ALLOCATION.
int ntfs_attr_can_be_resident(const ntfs_volume* volume, uint32_t type) {
    if (!volume || !volume->attrDef || !type) return Fail(kNtfsErrInvalid);
    if (type == kNtfsIndexAllocation) return Fail(kNtfsErrAccess);
    return 0;
}

// A type is refused when its $AttrDef row carries the must-be-resident flag; a type without a row
// fails with the lookup's not-found.
int ntfs_attr_can_be_non_resident(const ntfs_volume* volume, uint32_t type) {
    const uint8_t* entry = ntfs_attr_find_in_attrdef(volume, type);
    if (!entry) return -1;
    if (NtfsAttrDefView{plm::ByteView(entry, kNtfsAttrDefEntrySize)}.Flags() & kNtfsAttrDefMustBeResident)
        return Fail(kNtfsErrAccess);
    return 0;
}

// Adds a resident attribute record to the inode's own record and returns its byte offset there, or
// -1. The value is copied in, or left as zeros when value is null. The record is placed where the
// search put the context, and it is listed in the attribute list when the base has one.
int ntfs_resident_attr_record_add(ntfs_inode* ni, uint32_t type, const ntfschar* name, uint8_t nameLength,
                                  const uint8_t* value, uint32_t valueLength, uint16_t flags,
                                  uint64_t partitionOffset) {
    if (!ni || (nameLength && !name)) return Fail(kNtfsErrInvalid);
    if (!RecordOfInode(ni)) return Fail(kNtfsErrIo);
    if (ntfs_attr_can_be_resident(ni->volume, type)) {
        NtfsErrnoKeeper keep;
        EngineLog(g_ntfs_errno == kNtfsErrAccess ? "Attribute can't be resident.\n"
                                                 : "ntfs_attr_can_be_resident failed.\n");
        return -1;
    }
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) return -1;
    const int placed = FindPlace(ctx, type, name, nameLength, value, valueLength);
    uint8_t* a = ctx->attribute;
    // The context is released before any edit; only the insertion address is kept.
    ntfs_attr_put_search_ctx(ctx);
    if (placed) return -1;

    // Example: nameLength 4 takes 8 bytes, so the value starts at kResidentHeader + 8; valueLength
    // 13 rounds to 16, so the record is that offset plus 16 bytes long.
    const uint32_t valueOffset = static_cast<uint32_t>(kResidentHeader + Round8(2u * nameLength));
    const uint64_t length = valueOffset + Round8(valueLength);
    // The no-space case is reported here, before any byte moves.
    if (length > Free(ni->record)) return Fail(kNtfsErrNoSpace);
    if (ntfs_make_room_for_attr(ni->record, a, static_cast<uint32_t>(length))) {
        NtfsErrnoKeeper keep;
        EngineLog("Failed to make room for attribute.\n");
        return -1;
    }
    // The opened gap still holds bytes that ntfs_make_room_for_attr moved; it is cleared before
    // the fields are set.
    std::memset(a, 0, static_cast<size_t>(length));
    {
        const NtfsAttributeSetter set = NtfsAttributeSetterOf(a, static_cast<uint32_t>(length));
        set.SetType(type);
        set.SetLength(static_cast<uint32_t>(length));
        PutName(a, static_cast<uint32_t>(length), kResidentHeader, name, nameLength);
        set.SetFlags(flags);
        set.SetInstance(TakeInstance(ni->record));
        set.SetValueLength(valueLength);
        set.SetValueOffset(static_cast<uint16_t>(valueOffset));
        set.SetResidentFlags(type == kNtfsFileName ? kResidentIndexed : 0);
    }
    if (value && valueLength) std::memcpy(a + valueOffset, value, valueLength);

    // The list entry may move the record, so its offset is taken from the address returned here.
    a = ListNewRecord(ni, a, partitionOffset);
    if (!a) return -1;
    ntfs_inode_mark_dirty(ni);
    return static_cast<int>(a - ni->record);
}

// Adds an empty non-resident attribute record with every size 0, starting at lowestVcn, with room
// for mappingPairsSize bytes of mapping pairs. It returns the offset of the record a fresh lookup
// finds, within the record that lookup lands in. Layout: the header, 8 more bytes when the
// attribute is compressed or sparse, the name rounded to 8, then the pairs at the end. Example:
// nameLength 3 (6 bytes, rounded to 8) and 5 pair bytes (rounded to 8) give kNonResidentHeader +
// 16, with the pairs at length - 8.
int ntfs_non_resident_attr_record_add(ntfs_inode* ni, uint32_t type, const ntfschar* name, uint8_t nameLength,
                                      int64_t lowestVcn, int mappingPairsSize, uint16_t flags,
                                      uint64_t partitionOffset) {
    if (!ni || mappingPairsSize < 1 || (nameLength && !name) || lowestVcn < 0) return Fail(kNtfsErrInvalid);
    if (!RecordOfInode(ni)) return Fail(kNtfsErrIo);
    if (ntfs_attr_can_be_non_resident(ni->volume, type)) return -1;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) return -1;
    const int placed = FindPlace(ctx, type, name, nameLength, nullptr, 0);
    uint8_t* a = ctx->attribute;
    // Unlike the resident adder, the context is kept here so it can be reused for the lookup
    // below.
    if (placed) {
        ntfs_attr_put_search_ctx(ctx);
        return -1;
    }

    const bool compressed = flags & kNtfsAttrCompressionMask;
    const uint32_t extra = compressed || (flags & kNtfsAttrSparse) ? 8 : 0;
    const uint64_t pairs = Round8(static_cast<uint32_t>(mappingPairsSize));
    const uint64_t length = kNonResidentHeader + extra + Round8(2u * nameLength) + pairs;
    if (length > Free(ni->record)) {
        ntfs_attr_put_search_ctx(ctx);
        return Fail(kNtfsErrNoSpace);
    }
    if (ntfs_make_room_for_attr(ni->record, a, static_cast<uint32_t>(length))) {
        NtfsErrnoKeeper keep;
        EngineLog("Failed to make room for attribute.\n");
        ntfs_attr_put_search_ctx(ctx);
        return -1;
    }
    // Every field a first extent leaves alone is 0 (the sizes; the pairs' terminator).
    std::memset(a, 0, static_cast<size_t>(length));
    {
        const NtfsAttributeSetter set = NtfsAttributeSetterOf(a, static_cast<uint32_t>(length));
        set.SetType(type);
        set.SetLength(static_cast<uint32_t>(length));
        set.SetNonResident(true);
        PutName(a, static_cast<uint32_t>(length), kNonResidentHeader + extra, name, nameLength);
        set.SetFlags(flags);
        set.SetInstance(TakeInstance(ni->record));
        set.SetLowestVcn(lowestVcn);
        // Highest VCN one below the lowest marks an extent holding no runs: lowestVcn 0 gives -1
        // and lowestVcn 100 gives 99.
        set.SetHighestVcn(lowestVcn ? lowestVcn - 1 : -1);
        set.SetMappingPairsOffset(static_cast<uint16_t>(length - pairs));
        // Compressed attributes get a compression unit of 4; all others get 0.
        set.SetCompressionUnit(compressed ? 4 : 0);
    }

    if (!ListNewRecord(ni, a, partitionOffset)) {
        ntfs_attr_put_search_ctx(ctx);
        return -1;
    }
    ntfs_inode_mark_dirty(ni);
    // Listing the record may have moved it to another record.
    ntfs_attr_reinit_search_ctx(ctx);
    // The lookup uses lowestVcn, so it lands on this extent rather than another one of the same
    // attribute.
    if (ntfs_attr_lookup(type, name, nameLength, false, lowestVcn, nullptr, 0, ctx, partitionOffset)) {
        NtfsErrnoKeeper keep;
        EngineLog("Attribute lookup failed. Probably leaving inconstant metadata.\n");
        ntfs_attr_put_search_ctx(ctx);
        return -1;
    }
    const int offset = static_cast<int>(ctx->attribute - ctx->record);
    ntfs_attr_put_search_ctx(ctx);
    return offset;
}

// Removes the attribute record ctx points at, together with its attribute-list entry. If that
// leaves an extent record holding only the end marker, the extent is freed and ctx returns to the
// base. If the list then needs only the base record, the list is removed too, along with its
// clusters when it is non-resident. Once the record and its entry are gone it returns 0, even when
// that last clean-up fails.
int ntfs_attr_record_rm(ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    if (!ctx || !ctx->inode || !ctx->record || !ctx->attribute) return Fail(kNtfsErrInvalid);
    ntfs_inode* ni = ctx->inode;
    ntfs_inode* base = ctx->baseInode ? ctx->baseInode : ni;
    if (!AttributeInside(ctx->record, ctx->attribute)) return Fail(kNtfsErrIo);
    const uint32_t type = NtfsCheckedAttribute(ctx->attribute).type;
    const bool listed = type != kNtfsAttributeList && (base->state & kNtfsInodeAttrList);
    // The record is kept until its list entry is gone too, so that a failure
    // puts it back where it was.
    const uint32_t at = static_cast<uint32_t>(ctx->attribute - ctx->record);
    const uint32_t length = NtfsCheckedAttribute(ctx->attribute).length;
    // The saved bytes let a failed list update put the record back at its old offset.
    std::vector<uint8_t> saved(ctx->attribute, ctx->attribute + length);
    if (ntfs_attr_record_resize(ctx->record, ctx->attribute, 0)) {
        NtfsErrnoKeeper keep;
        EngineLog("Couldn't remove attribute record. Bug or damaged MFT record.\n");
        return -1;
    }
    ntfs_inode_mark_dirty(ni);
    if (listed && ntfs_attrlist_entry_rm(ctx, partitionOffset)) {
        NtfsErrnoKeeper keep;
        EngineLog("Couldn't delete record from $ATTRIBUTE_LIST.\n");
        uint8_t* back = ctx->record + at;
        if (ntfs_make_room_for_attr(ctx->record, back, length) == 0) std::memcpy(back, saved.data(), length);
        return -1;
    }
    // Removing the list itself also drops the base inode's in-memory copy and its list flags.
    if (type == kNtfsAttributeList) {
        std::free(base->attrList);
        base->attrList = nullptr;
        base->attrListSize = 0;
        base->state &= ~(kNtfsInodeAttrList | kNtfsInodeAttrListDirty);
    }
    const NtfsRecordHeader header = NtfsRecordHeaderOf(ctx->record);
    // Bytes in use minus first attribute equal to 8 means only the end marker is left.
    if (header.BytesInUse() - header.FirstAttribute() == kEndMarkerBytes && ni != base) {
        // The caller's context must not keep the freed extent: it goes back
        // to the base record.
        ntfs_attr_init_search_ctx(ctx, base, nullptr);
        if (ntfs_mft_record_free(ni->volume, ni, partitionOffset)) return Fail(kNtfsErrIo);
    }
    // The list is dropped only after a listed record was removed, while the base still has a list,
    // and ntfs_attrlist_need returns 0.
    if (!listed || !(base->state & kNtfsInodeAttrList) || ntfs_attrlist_need(base) != 0) return 0;

    // The list names the base record alone: it goes.
    ntfs_attr_init_search_ctx(ctx, base, nullptr);
    // Without a list record to find there is nothing more to do, and the removal still succeeds.
    if (ntfs_attr_lookup(kNtfsAttributeList, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset)) return 0;
    if (NonResident(ctx->attribute)) {
        runlist_element* rl = ntfs_decompress_mapping_pairs(base->volume, ctx->attribute, nullptr);
        if (!rl) return 0;
        // A non-resident list's clusters are freed from its decoded runlist before its record
        // goes.
        ntfs_cluster_free_from_rl(base->volume, rl, partitionOffset);
        std::free(rl);
    }
    // This call removes a list record, so it takes the list branch above and does not come back
    // here.
    ntfs_attr_record_rm(ctx, partitionOffset);
    return 0;
}

// Moves a resident attribute's value into new clusters and rewrites its record in place as
// non-resident. The clusters cover the value rounded up to whole clusters; the value is written
// through the runlist, the record is resized to header, name and pairs, and the pairs are built.
// Example: cluster size 4096 and a 5000-byte value give 8192 bytes, 2 clusters and highest VCN 1;
// an empty value takes no clusters. Any failure goes through undo, which frees the clusters,
// restores na's fields and, after the rewrite, the saved record bytes.
int ntfs_attr_make_non_resident(ntfs_attr* na, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    if (!na || !na->inode || !ctx || !ctx->record || !ctx->attribute) return Fail(kNtfsErrInvalid);
    if (na->state & kNtfsAttrStateNonResident) return Fail(kNtfsErrInvalid);
    ntfs_volume* vol = na->inode->volume;
    if (ntfs_attr_can_be_non_resident(vol, na->type)) return -1;
    uint8_t* a = ctx->attribute;
    if (!AttributeInside(ctx->record, a) || !ResidentValueInside(a)) return Fail(kNtfsErrIo);
    const NtfsAttribute resident = NtfsCheckedAttribute(a);
    if (resident.nameLength && resident.NameOffset() >= resident.ValueOffset()) {
        EngineLog("Eeek!  Name is placed after the attribute value. Corrupted inode. Please click MENU 'Partition - "
                  "Check file system' to fix the problem and try again.");
        return Fail(kNtfsErrIo);
    }
    const uint32_t valueLength = resident.ValueLength();
    const int64_t cluster = vol->clusterSize;
    const int64_t allocated = (int64_t(valueLength) + cluster - 1) / cluster * cluster;
    runlist_element* rl = nullptr;
    if (allocated) {
        // The cluster count is allocated >> clusterSizeBits: 8192 with 4096-byte clusters asks for
        // 2.
        rl = ntfs_cluster_alloc(vol, 0, allocated >> vol->clusterSizeBits, -1, kNtfsDataZone, partitionOffset);
        if (!rl) return -1;
    }
    const uint32_t oldLength = resident.length;
    const std::vector<uint8_t> saved(a, a + oldLength);
    // old reads from the saved copy, so its value and name stay readable after the record's bytes
    // are rewritten.
    const NtfsAttribute old = NtfsAttributeAt(plm::ByteView(saved.data(), saved.size()));
    const uint32_t savedState = na->state;
    const int64_t savedSizes[4] = {na->allocatedSize, na->dataSize, na->initializedSize, na->compressedSize};
    // na takes the runlist here; undo frees it through na->runlist.
    na->runlist = rl;
    na->state = (na->state | kNtfsAttrStateNonResident) &
                ~(kNtfsAttrStateCompressed | kNtfsAttrStateSparse | kNtfsAttrStateEncrypted);
    na->allocatedSize = allocated;
    na->dataSize = na->initializedSize = valueLength;
    na->compressedSize = 0;
    const auto undo = [&](bool restoreRecord) {
        NtfsErrnoKeeper keep;
        if (restoreRecord && ntfs_attr_record_resize(ctx->record, a, oldLength) == 0)
            std::memcpy(a, saved.data(), oldLength);
        if (rl) ntfs_cluster_free(vol, na, 0, -1, partitionOffset);
        std::free(na->runlist);
        na->runlist = nullptr;
        na->state = savedState;
        na->allocatedSize = savedSizes[0], na->dataSize = savedSizes[1];
        na->initializedSize = savedSizes[2], na->compressedSize = savedSizes[3];
        return -1;
    };
    if (rl) {
        // Straight through the new runs: the record still says resident,
        // so nothing may look the runlist up from it yet.
        const int64_t written =
            ntfs_rl_pwrite(vol, rl, 0, valueLength, old.Value().data(), partitionOffset);
        if (written != valueLength) {
            // A short write is reported as I/O; a negative result keeps the error code the write
            // set.
            if (written >= 0) g_ntfs_errno = kNtfsErrIo;
            return undo(false);
        }
    }
    // With no clusters the runlist is null, and the pairs still get their size for the terminator.
    const int64_t pairsSize = ntfs_get_size_for_mapping_pairs(vol, rl, 0);
    if (pairsSize < 0) return undo(false);
    const uint32_t nameLength = old.nameLength;
    // Example: nameLength 5 (10 bytes) puts the pairs at kNonResidentHeader + 10, rounded up to 8.
    const uint32_t pairsOffset = static_cast<uint32_t>(Round8(kNonResidentHeader + 2u * nameLength));
    const uint64_t length = Round8(pairsOffset + static_cast<uint64_t>(pairsSize));
    if (length > UINT32_MAX || ntfs_attr_record_resize(ctx->record, a, static_cast<uint32_t>(length)))
        return undo(false);
    // The name comes from the saved copy: the record's bytes after the
    // header are rewritten from here on.
    std::memset(a + nf::attr::kNonResident, 0, static_cast<size_t>(length - nf::attr::kNonResident));
    const NtfsAttributeSetter set = NtfsAttributeSetterOf(a, static_cast<uint32_t>(length));
    set.SetNonResident(true);
    PutName(a, static_cast<uint32_t>(length), kNonResidentHeader,
            NtfsNameAt(old.bytes.data() + old.NameOffset()), static_cast<uint8_t>(nameLength));
    set.SetFlags(old.Flags() & kResidentFlagsKept);
    set.SetInstance(old.Instance());
    // An attribute without clusters ends before VCN 0, as every reader of
    // the mapping pairs expects.
    set.SetHighestVcn(allocated ? (allocated - 1) / cluster : -1);
    set.SetMappingPairsOffset(static_cast<uint16_t>(pairsOffset));
    set.SetAllocatedSize(allocated);
    set.SetDataSize(valueLength);
    set.SetInitializedSize(valueLength);
    // A failed build restores the saved record bytes as well as na's fields.
    if (ntfs_mapping_pairs_build(vol, a + pairsOffset, static_cast<int>(length - pairsOffset), rl, 0, nullptr))
        return undo(true);
    ntfs_inode_mark_dirty(ctx->inode);
    return 0;
}

// Rewrites a non-resident attribute as resident holding its data. It accepts only the first extent
// (lowest VCN 0), never $MFT's $BITMAP, nothing compressed or encrypted, and at most one MFT
// record of data. All checks, the space test, the runlist mapping and the read of the value come
// before the record changes; the clusters are freed after it. Bytes past initializedSize come back
// as zeros.
int ntfs_attr_make_resident(ntfs_attr* na, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    if (!na || !na->inode || !ctx || !ctx->record || !ctx->attribute) return Fail(kNtfsErrInvalid);
    uint8_t* a = ctx->attribute;
    if (!AttributeInside(ctx->record, a)) return Fail(kNtfsErrIo);
    const NtfsAttribute mapped = NtfsCheckedAttribute(a);
    if (mapped.nonResident && mapped.length < kNonResidentHeader) return Fail(kNtfsErrIo);
    if (mapped.nonResident && mapped.LowestVcn() != 0) return Fail(kNtfsErrInvalid);
    if (!(na->state & kNtfsAttrStateNonResident) || !mapped.nonResident) return Fail(kNtfsErrInvalid);
    ntfs_volume* vol = na->inode->volume;
    // The $BITMAP of record 0 ($MFT) is refused with an access error.
    if (na->type == kNtfsBitmap && na->inode->mftNumber == 0) return Fail(kNtfsErrAccess);
    if (ntfs_attr_can_be_resident(vol, na->type)) return -1;
    const uint32_t oldLength = mapped.length;
    if (oldLength < kNonResidentHeader || mapped.MappingPairsOffset() > oldLength) return Fail(kNtfsErrIo);
    if (mapped.nameLength && (mapped.NameOffset() >= mapped.MappingPairsOffset() ||
                              uint64_t(mapped.NameOffset()) + 2u * mapped.nameLength > oldLength)) {
        EngineLog("Eeek!  Damaged attribute. Name is placed after the mapping pairs array.Please click MENU "
                  "'Partition - Check file system' to fix the problem and try again.");
        return Fail(kNtfsErrIo);
    }
    if (na->state & (kNtfsAttrStateCompressed | kNtfsAttrStateEncrypted)) return Fail(kNtfsErrNotSupported);
    const uint32_t nameLength = mapped.nameLength;
    const uint32_t valueOffset = static_cast<uint32_t>(Round8(kResidentHeader + 2u * nameLength));
    // Data longer than an MFT record could never fit; this also bounds the buffer allocated below.
    if (na->dataSize < 0 || na->dataSize > vol->mftRecordSize) return Fail(kNtfsErrNoSpace);
    const uint64_t length = Round8(valueOffset + static_cast<uint64_t>(na->dataSize));
    const NtfsRecordHeader header = NtfsRecordHeaderOf(ctx->record);
    // The space test uses the old length, so a failure here leaves the record whole.
    if (uint64_t(header.BytesInUse()) - oldLength + length > header.BytesAllocated()) return Fail(kNtfsErrNoSpace);
    if (ntfs_attr_map_whole_runlist(na, partitionOffset)) return -1;

    // The value is read before the record changes: a failed read leaves it whole.
    const int64_t initialized = std::min(na->initializedSize, na->dataSize);
    std::vector<uint8_t> value(static_cast<size_t>(na->dataSize), 0);
    if (initialized > 0) {
        const int64_t got = ntfs_rl_pread(vol, na->runlist, 0, initialized, value.data(), partitionOffset);
        if (got != initialized) return Fail(got < 0 ? g_ntfs_errno : kNtfsErrIo);
    }
    const uint8_t* const nameAt = a + mapped.NameOffset();
    // The name is copied out before the resize shifts the record's bytes.
    const std::vector<uint8_t> name(nameAt, nameAt + 2u * nameLength);
    const uint16_t instance = mapped.Instance();
    if (ntfs_attr_record_resize(ctx->record, a, static_cast<uint32_t>(length))) {
        NtfsErrnoKeeper keep;
        EngineLog("BUG! Failed to resize attribute record.  Please report to the %s.  Aborting...\n",
                  kSupportMail + sizeof("mailto:") - 1);
        return Fail(kNtfsErrIo);
    }
    std::memset(a + nf::attr::kNonResident, 0, static_cast<size_t>(length - nf::attr::kNonResident));
    const NtfsAttributeSetter set = NtfsAttributeSetterOf(a, static_cast<uint32_t>(length));
    PutName(a, static_cast<uint32_t>(length), kResidentHeader, NtfsNameAt(name.data()),
            static_cast<uint8_t>(nameLength));
    set.SetInstance(instance);
    set.SetValueLength(static_cast<uint32_t>(na->dataSize));
    set.SetValueOffset(static_cast<uint16_t>(valueOffset));
    set.SetResidentFlags(na->type == kNtfsFileName ? kResidentIndexed : 0);
    if (!value.empty()) std::memcpy(a + valueOffset, value.data(), value.size());
    ntfs_inode_mark_dirty(ctx->inode);

    // The record is already resident, so a failure to free the clusters is only logged and the
    // call still returns 0.
    if (ntfs_cluster_free_from_rl(vol, na->runlist, partitionOffset)) {
        NtfsErrnoKeeper keep;
        EngineLog("Eeek! Failed to release allocated clusters.");
    }
    std::free(na->runlist);
    na->runlist = nullptr;
    na->state &= ~(kNtfsAttrStateNonResident | kNtfsAttrStateCompressed | kNtfsAttrStateSparse |
                   kNtfsAttrStateEncrypted);
    na->initializedSize = na->dataSize;
    // Allocated and compressed sizes become the data size rounded up to 8: 300 gives 304.
    na->allocatedSize = na->compressedSize = static_cast<int64_t>(Round8(static_cast<uint64_t>(na->dataSize)));
    na->compressionBlockSize = na->compressionBlockSizeMask = na->compressionBlockClusters = 0;
    return 0;
}
