/*
 * Keeps a base inode's attribute list in step with where its attribute records live. Adding or
 * removing an entry builds a new buffer of the changed size and resizes the $ATTRIBUTE_LIST value
 * through ResizeList. ReplaceList then swaps the new buffer in and marks the list dirty. Making
 * room in a record moves attribute records to extent records through ntfs_attr_record_move_away
 * and ntfs_attr_record_move_to, which rewrite the moved entry's reference and instance in place.
 * ntfs_inode_add_attrlist builds a list from the base record's attributes and adds the list
 * record, and RollbackList undoes it on failure.
 */
#include "ntfs/write/NtfsAttrlist.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsAttributeList.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsAttributeTruncate.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "platform/ByteView.h"

namespace {

namespace nf = ntfsfield;
// The entries this list writes keep their name right after their fields.
constexpr uint32_t kEntryNameOffset = nf::listentry::kHeaderBytes;
// Step the list buffer grows by while it is built: 64, then 128, and so on.
constexpr uint32_t kListGrowStep = 64;
constexpr uint32_t kListRecordBytes = nf::attr::kResidentHeader;  // an empty resident $ATTRIBUTE_LIST

using namespace ntfshelp;

// Logs the message and returns -1 with the error set to error.
int LogFail(const char* message, int32_t error) {
    EngineLog("%s", message);
    return Fail(error);
}

// The failure of a step that set its own error: logged, the error kept.
int LogKeep(const char* message) {
    NtfsErrnoKeeper keep;
    EngineLog("%s", message);
    return -1;
}

// File reference of the inode's record: the record number in the low bits and the record header's
// sequence number in the top 16 bits.
uint64_t ReferenceOf(const ntfs_inode* ni) {
    return (ni->mftNumber & kNtfsRecordNumberMask) | uint64_t(NtfsRecordHeaderOf(ni->record).Sequence()) << 48;
}

// Bytes left unused in an MFT record: allocated minus in use.
uint32_t FreeBytes(const uint8_t* record) {
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    return header.BytesAllocated() - header.BytesInUse();
}

// The entries of the base's list; false when the list is damaged (an entry
// outside it, or shorter than its fields and name).
bool Entries(const ntfs_inode* base, std::vector<NtfsAttributeListEntry>& out) {
    out.clear();
    // Only a decode that reaches the list's end counts as sound.
    return DecodeNtfsAttributeList(plm::ByteView(base->attrList, base->attrListSize), out) == NtfsListEnd::End;
}

// One list entry laid out from the attribute record it names.
void FillEntry(uint8_t* entry, const uint8_t* attribute, uint64_t reference) {
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    const uint8_t nameLength = a.nameLength;
    // Entry length from the name length: a four-character name gives (8 + 37) & ~7 = 40.
    const uint32_t length = ntfs_attrlist_entry_length(nameLength);
    // Zeroed so that fields not set below and the padding after the name are zero.
    std::memset(entry, 0, length);
    const NtfsListEntrySetter set{NtfsFieldSpan(entry, length)};
    set.SetType(a.type);
    set.SetLength(static_cast<uint16_t>(length));
    set.SetNameLength(nameLength);
    set.SetNameOffset(kEntryNameOffset);
    set.SetLowestVcn(static_cast<int64_t>(a.LowestVcn()));
    set.SetReference(reference);
    set.SetInstance(a.Instance());
    // Name copied as UTF-16, two bytes per character.
    if (nameLength) std::memcpy(entry + kEntryNameOffset, a.bytes.data() + a.NameOffset(), 2u * nameLength);
}

// The attribute record lies inside its MFT record's used bytes and holds its name.
bool RecordAttributeSound(const uint8_t* record, const uint8_t* attribute) {
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    const uint32_t inUse = header.BytesInUse();
    // The attribute must start at or after the first attribute, and its common header must fit in
    // the used bytes.
    if (attribute < record + header.FirstAttribute() ||
        static_cast<uint64_t>(attribute - record) + nf::attr::kCommonHeader > inUse)
        return false;
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    const uint64_t at = static_cast<uint64_t>(attribute - record), length = a.length;
    // The record must be at least the header its residency needs, and it must end inside the used
    // bytes.
    if (length < (a.nonResident ? kNonResidentHeader : kResidentHeader) || at + length > inUse) return false;
    return !a.nameLength || uint64_t(a.NameOffset()) + 2u * a.nameLength <= length;
}

// Order of list entries: type, then name (case-blind first, as attributes
// are sorted in their records), then lowest VCN.
int CompareEntry(const NtfsAttributeListEntry& e, uint32_t type, const ntfschar* name, uint32_t nameLength,
                 int64_t vcn, const ntfs_volume* vol) {
    if (e.type != type) return e.type < type ? -1 : 1;
    const auto* eName = e.name.data();
    const uint32_t eLength = static_cast<uint32_t>(e.name.size());
    // The case-blind comparison decides first; names equal that way are ordered by exact case.
    int order = ntfs_names_collate(eName, eLength, name, nameLength, 1, true, vol->upcase, vol->upcaseLength);
    if (!order) order = ntfs_names_collate(eName, eLength, name, nameLength, 1, false, vol->upcase, vol->upcaseLength);
    if (order) return order;
    const int64_t eVcn = static_cast<int64_t>(e.lowestVcn);
    return eVcn == vcn ? 0 : eVcn < vcn ? -1 : 1;
}

// Gives the base's $ATTRIBUTE_LIST value `size` bytes. A resident list
// grows in its record, room made by moving attributes out into extent
// records (the list stays in the record while anything can move); what
// is left (no room that way, or a non-resident list) goes through the
// attribute's truncation.
int ResizeList(ntfs_inode* base, uint32_t size, uint64_t partitionOffset) {
    // At most two tries: the second comes only after ntfs_inode_free_space has made room for the
    // growth.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(base, nullptr);
        if (!ctx) return -1;
        if (ntfs_attr_find(kNtfsAttributeList, nullptr, 0, false, nullptr, 0, ctx)) {
            ntfs_attr_put_search_ctx(ctx);
            return LogFail("Failed to open $ATTRIBUTE_LIST attribute.\n", kNtfsErrIo);
        }
        // Pointer kept after the context is released; it is used with base->record for the
        // in-place resize.
        uint8_t* a = ctx->attribute;
        ntfs_attr_put_search_ctx(ctx);
        const NtfsAttribute list = NtfsCheckedAttribute(a);
        // A non-resident list goes straight to truncation.
        if (list.nonResident) break;
        const uint32_t have = list.ValueLength();
        if (ntfs_resident_attr_value_resize(base->record, a, size) == 0) {
            ntfs_inode_mark_dirty(base);
            return 0;
        }
        // Only lack of space on the first try leads to freeing space; any other error falls
        // through to truncation.
        if (g_ntfs_errno != kNtfsErrNoSpace || attempt) break;
        // Growth is measured in sizes rounded up to 8: 40 held and 72 wanted gives 72 - 40 = 32,
        // and 41 to 73 gives 80 - 48 = 32.
        const int64_t need = ((int64_t(size) + 7) & ~7) - ((int64_t(have) + 7) & ~7);
        if (ntfs_inode_free_space(base, need, partitionOffset)) break;
    }
    ntfs_attr* na = ntfs_attr_open(base, kNtfsAttributeList, nullptr, 0, partitionOffset);
    if (!na) return LogKeep("Failed to open $ATTRIBUTE_LIST attribute.\n");
    // Truncation can also make the list non-resident when the record cannot hold it.
    const int result = ntfs_attr_truncate(na, size, partitionOffset);
    NtfsErrnoKeeper keep;
    ntfs_attr_close(na);
    return result;
}

// Puts `list` (malloc'ed, `size` bytes) in the place of the base's list.
void ReplaceList(ntfs_inode* base, uint8_t* list, uint32_t size) {
    // The old buffer is freed; from here the inode owns the caller's buffer.
    std::free(base->attrList);
    base->attrList = list;
    base->attrListSize = size;
    ntfs_attrlist_mark_dirty(base);
}

// Looks the attribute an entry names up through the list (the context is
// reinitialised first). 0 or -1.
int LookupEntry(ntfs_attr_search_ctx* ctx, const NtfsAttributeListEntry& e, uint64_t partitionOffset) {
    // Reinitialised so the search runs from the list's start, not from where the context last
    // stood.
    ntfs_attr_reinit_search_ctx(ctx);
    const auto* name = e.name.data();
    return ntfs_attr_lookup(e.type, name, static_cast<uint32_t>(e.name.size()), false,
                            static_cast<int64_t>(e.lowestVcn), nullptr, 0, ctx, partitionOffset);
}

// The instance-exact form of LookupEntry: with several resident attributes
// of one type and name ($FILE_NAME) the lookup meets the first; the list is
// walked on to the entry that names this record and instance.
int LookupExactEntry(ntfs_attr_search_ctx* ctx, const NtfsAttributeListEntry& e, uint64_t partitionOffset) {
    if (LookupEntry(ctx, e, partitionOffset)) return -1;
    // Bounded walk that continues the search from where the context stands; after 0x10000 steps it
    // gives up with an I/O error.
    for (int guard = 0; guard < 0x10000; ++guard) {
        const uint8_t* entry = ctx->listEntry;
        // Match by record number, with the sequence masked off the reference, and by instance.
        if (entry && (NtfsListEntryOf(entry).Reference() & kNtfsRecordNumberMask) == e.record &&
            NtfsListEntryOf(entry).Instance() == e.id)
            return 0;
        const auto* name = e.name.data();
        if (ntfs_attr_lookup(e.type, name, static_cast<uint32_t>(e.name.size()), false,
                             static_cast<int64_t>(e.lowestVcn), nullptr, 0, ctx, partitionOffset))
            return -1;
    }
    return Fail(kNtfsErrIo);
}

// Takes the list off an inode whose list could not be completed: every
// attribute moved out goes back to the base record, emptied extents are
// freed, and the inode is left without a list.
void RollbackList(ntfs_inode* ni, uint64_t partitionOffset) {
    // The error that led here survives the rollback.
    NtfsErrnoKeeper keep;
    std::vector<NtfsAttributeListEntry> entries;
    if (ni->attrList && Entries(ni, entries)) {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        for (const NtfsAttributeListEntry& e : entries) {
            // Entries in the base record stay where they are; without a context, no move is tried.
            if (!ctx || e.record == ni->mftNumber) continue;
            // Only what is found exactly is moved back; a failed move leaves that record where it
            // is.
            if (LookupExactEntry(ctx, e, partitionOffset) == 0) ntfs_attr_record_move_to(ctx, ni, partitionOffset);
        }
        ntfs_attr_put_search_ctx(ctx);
    }
    // Extents are walked from last to first; one whose used bytes end 8 past its first-attribute
    // offset is treated as emptied and freed.
    for (int32_t i = ni->extentCount - 1; i >= 0; --i) {
        ntfs_inode* extent = ni->extents[i];
        const NtfsRecordHeader header = NtfsRecordHeaderOf(extent->record);
        if (header.BytesInUse() - header.FirstAttribute() == 8)
            ntfs_mft_record_free(ni->volume, extent, partitionOffset);
    }
    std::free(ni->attrList);
    ni->attrList = nullptr;
    ni->attrListSize = 0;
    // Both list flags are cleared so the inode no longer claims a list.
    ni->state &= ~(kNtfsInodeAttrList | kNtfsInodeAttrListDirty);
}

// Positions the context at the first $FILE_NAME of the inode (or where it
// would stand); -1 with -15 when that is the end of the record.
int FindFirstFileName(ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    ntfs_attr_reinit_search_ctx(ctx);
    if (ntfs_attr_lookup(kNtfsFileName, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) == 0) return 0;
    if (g_ntfs_errno != kNtfsErrNotFound) return LogKeep("Attribute lookup failed.\n");
    // Not found with the context at the end marker means nothing from here can move, which is
    // reported as no space.
    if (AttrType(ctx->attribute) == kNtfsEndMarker) return Fail(kNtfsErrNoSpace);
    return 0;
}

} // namespace

// Rounded down to a multiple of 8: no name gives 32 bytes, and three characters give (6 + 37) & ~7
// = 40.
uint32_t ntfs_attrlist_entry_length(uint32_t nameLength) { return (2 * nameLength + 37) & ~7u; }

void ntfs_attrlist_mark_dirty(ntfs_inode* inode) {
    // The flag goes on the base inode, which owns the list, even when an extent is passed.
    if (inode) BaseOf(inode)->state |= kNtfsInodeAttrListDirty;
}

int ntfs_attrlist_entry_add(ntfs_inode* ni, const uint8_t* a, uint64_t partitionOffset) {
    if (!ni || !a || !ni->record || !ni->volume) return LogFail("Invalid arguments.\n", kNtfsErrInvalid);
    // The attribute must lie soundly in ni's record before its fields are read.
    if (!RecordAttributeSound(ni->record, a)) return Fail(kNtfsErrIo);
    ntfs_inode* base = BaseOf(ni);
    if (!(base->state & kNtfsInodeAttrList) || !base->attrList)
        return LogFail("Attribute list isn't present.\n", kNtfsErrNotFound);
    std::vector<NtfsAttributeListEntry> entries;
    if (!Entries(base, entries)) return Fail(kNtfsErrIo);

    // Everything the entry needs is taken now: resizing the list may move
    // the record.
    const NtfsAttribute added = NtfsCheckedAttribute(a);
    const uint32_t length = ntfs_attrlist_entry_length(added.nameLength);
    const uint64_t newSize = uint64_t(base->attrListSize) + length;
    // The size cap is checked before anything changes.
    if (newSize > kNtfsMaxAttrListSize) return Fail(kNtfsErrRange);
    std::vector<uint8_t> entry(length);
    FillEntry(entry.data(), a, ReferenceOf(ni));
    const uint32_t type = added.type;
    const int64_t vcn = static_cast<int64_t>(added.LowestVcn());
    const auto* name = NtfsNameAt(entry.data() + kEntryNameOffset);
    const uint16_t instance = added.Instance();
    const uint8_t nameLength = added.nameLength;
    const bool nonResident = added.nonResident;

    // The insertion point defaults to the end; the first entry sorting after the new one gives its
    // offset instead.
    uint32_t insertAt = base->attrListSize;
    for (const NtfsAttributeListEntry& e : entries) {
        const int order = CompareEntry(e, type, name, nameLength, vcn, ni->volume);
        // Several resident attributes of one type and name ($FILE_NAME) are
        // told apart by the record and instance that hold them.
        const bool same = order == 0 && (nonResident || (e.record == ni->mftNumber && e.id == instance));
        // A non-resident attribute matching type, name and VCN is a duplicate whichever record
        // holds it.
        if (same) return LogFail("Such attribute already present in the attribute list.\n", kNtfsErrExists);
        if (order > 0) {
            insertAt = e.offset;
            break;
        }
    }
    // Allocated before the resize, so a lack of memory fails with nothing changed.
    auto* list = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newSize)));
    if (!list) return LogFail("Not enough memory.\n", kNtfsErrNoMemory);
    if (ResizeList(base, static_cast<uint32_t>(newSize), partitionOffset)) {
        NtfsErrnoKeeper keep;
        EngineLog("$ATTRIBUTE_LIST resize failed.\n");
        std::free(list);
        return -1;
    }
    // Moves made for room changed entries in place, never their order or sizes.
    std::memcpy(list, base->attrList, insertAt);
    std::memcpy(list + insertAt, entry.data(), length);
    std::memcpy(list + insertAt + length, base->attrList + insertAt, base->attrListSize - insertAt);
    ReplaceList(base, list, static_cast<uint32_t>(newSize));
    return 0;
}

int ntfs_attrlist_entry_rm(ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    // Needs a context standing on a list entry, since that entry is the one removed.
    if (!ctx || !ctx->inode || !ctx->listEntry) return Fail(kNtfsErrInvalid);
    ntfs_inode* base = ctx->baseInode ? ctx->baseInode : ctx->inode;
    if (!(base->state & kNtfsInodeAttrList) || !base->attrList)
        return LogFail("Attribute list isn't present.\n", kNtfsErrNotFound);
    std::vector<NtfsAttributeListEntry> entries;
    if (!Entries(base, entries)) return Fail(kNtfsErrIo);
    const NtfsAttributeListEntry* gone = nullptr;
    for (const NtfsAttributeListEntry& e : entries)
        if (base->attrList + e.offset == ctx->listEntry) gone = &e;
    if (!gone) return Fail(kNtfsErrInvalid);
    const uint32_t at = gone->offset, length = gone->length;
    const uint32_t newSize = base->attrListSize - length;
    // One byte is asked for when the list becomes empty, so the request is never for 0 bytes.
    auto* list = static_cast<uint8_t*>(std::malloc(newSize ? newSize : 1));
    if (!list) return LogFail("Not enough memory.\n", kNtfsErrNoMemory);
    if (ResizeList(base, newSize, partitionOffset)) {
        NtfsErrnoKeeper keep;
        EngineLog("$ATTRIBUTE_LIST resize failed.\n");
        std::free(list);
        return -1;
    }
    std::memcpy(list, base->attrList, at);
    // The bytes after the removed entry shift down by its length.
    std::memcpy(list + at, base->attrList + at + length, newSize - at);
    ReplaceList(base, list, newSize);
    // The entry is gone: a search goes on from the list's start.
    ctx->listEntry = nullptr;
    return 0;
}

int ntfs_attrlist_need(ntfs_inode* ni) {
    if (!ni) return Fail(kNtfsErrInvalid);
    if (!(ni->state & kNtfsInodeAttrList)) return LogFail("Inode haven't got attribute list.\n", kNtfsErrInvalid);
    if (!ni->attrList) return LogFail("Corrupt in-memory struct.\n", kNtfsErrInvalid);
    g_ntfs_errno = 0;
    std::vector<NtfsAttributeListEntry> entries;
    if (!Entries(ni, entries)) return Fail(kNtfsErrIo);
    for (const NtfsAttributeListEntry& e : entries)
        if (e.record != (ni->mftNumber & kNtfsRecordNumberMask)) return 1;
    return 0;
}

int ntfs_inode_add_attrlist(ntfs_inode* ni, uint64_t partitionOffset) {
    if (!ni || !ni->record || !ni->volume) return LogFail("Invalid arguments.\n", kNtfsErrInvalid);
    // Refused when a list or any extent is already attached.
    if ((ni->state & kNtfsInodeAttrList) || ni->attrList || ni->extentCount)
        return LogFail("Inode already has got attribute list.\n", kNtfsErrExists);
    uint32_t capacity = kListGrowStep, size = 0;
    auto* list = static_cast<uint8_t*>(std::calloc(1, capacity));
    if (!list) return LogFail("Not enough memory.\n", kNtfsErrNoMemory);
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) {
        std::free(list);
        return LogKeep("Couldn't get search context.\n");
    }
    // Common exit for failures while building: the error is kept and the context and buffer are
    // released; the argument only carries the logging call made at the call site.
    const auto failed = [&](int) {
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(ctx);
        std::free(list);
        return -1;
    };
    const uint64_t reference = ReferenceOf(ni);
    // Type 0 with no name walks the record's attributes in order until the lookup reports
    // not-found.
    while (ntfs_attr_lookup(0, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) == 0) {
        const uint8_t* a = ctx->attribute;
        const NtfsAttribute found = NtfsCheckedAttribute(a);
        if (found.type == kNtfsAttributeList)
            return failed(LogFail("Eeek! Attribute list already present.\n", kNtfsErrIo));
        const uint32_t length = ntfs_attrlist_entry_length(found.nameLength);
        if (size + length > kNtfsMaxAttrListSize) return failed(Fail(kNtfsErrRange));
        if (size + length > capacity) {
            // Capacity rounded up to the next multiple of 64: size 60 plus a 40-byte entry gives
            // 128.
            const uint32_t grown = (size + length + kListGrowStep - 1) / kListGrowStep * kListGrowStep;
            auto* bigger = static_cast<uint8_t*>(std::realloc(list, grown));
            if (!bigger) return failed(LogFail("Not enough memory.\n", kNtfsErrNoMemory));
            list = bigger;
            capacity = grown;
        }
        FillEntry(list + size, a, reference);
        size += length;
    }
    // The walk must end in not-found; any other error is a real failure.
    if (g_ntfs_errno != kNtfsErrNotFound) return failed(LogKeep("Attribute lookup failed.\n"));
    ntfs_attr_put_search_ctx(ctx);
    ctx = nullptr;
    // Buffer trimmed to its size; if the trim fails, the larger buffer is kept.
    if (auto* trimmed = static_cast<uint8_t*>(std::realloc(list, size ? size : 1))) list = trimmed;

    // The list is put on the inode before the record is added, so RollbackList has it to work from
    // on any later failure.
    ni->attrList = list;
    ni->attrListSize = size;
    ni->state |= kNtfsInodeAttrList | kNtfsInodeAttrListDirty;
    const auto rollback = [&]() {
        RollbackList(ni, partitionOffset);
        return -1;
    };
    // Room for an empty resident list record is made first, by moving attributes out if needed.
    if (FreeBytes(ni->record) < kListRecordBytes && ntfs_inode_free_space(ni, kListRecordBytes, partitionOffset)) {
        LogKeep("Failed to free space for $ATTRIBUTE_LIST.\n");
        return rollback();
    }
    // Added with an empty value, then grown to the list's size.
    if (ntfs_resident_attr_record_add(ni, kNtfsAttributeList, nullptr, 0, nullptr, 0, 0, partitionOffset) < 0) {
        LogKeep("Couldn't add $ATTRIBUTE_LIST to MFT record.\n");
        return rollback();
    }
    if (ResizeList(ni, size, partitionOffset)) {
        LogKeep("Failed to resize just added $ATTRIBUTE_LIST.\n");
        NtfsErrnoKeeper keep;
        // The record goes without touching the list, which is put back for the rollback.
        ni->attrList = nullptr;
        ni->state &= ~kNtfsInodeAttrList;
        if (ntfs_attr_search_ctx* rm = ntfs_attr_get_search_ctx(ni, nullptr)) {
            if (ntfs_attr_find(kNtfsAttributeList, nullptr, 0, false, nullptr, 0, rm) == 0)
                ntfs_attr_record_rm(rm, partitionOffset);
            ntfs_attr_put_search_ctx(rm);
        }
        // The same buffer goes back, so RollbackList moves attributes back and frees it.
        ni->attrList = list;
        ni->attrListSize = size;
        ni->state |= kNtfsInodeAttrList;
        return rollback();
    }
    return 0;
}

int ntfs_inode_free_space(ntfs_inode* ni, int64_t size, uint64_t partitionOffset) {
    if (!ni || !ni->record || size < 0) return LogFail("Invalid arguments.\n", kNtfsErrInvalid);
    int64_t freeBytes = FreeBytes(ni->record);
    // Enough free bytes already: nothing moves.
    if (freeBytes >= size) return 0;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) return LogKeep("Failed to get attribute search context.\n");
    const auto failed = [&]() {
        NtfsErrnoKeeper keep;
        EngineLog("No attributes left that can be moved out.\n");
        ntfs_attr_put_search_ctx(ctx);
        return -1;
    };
    // Moving starts at the first $FILE_NAME; attributes sorting before it stay in this record.
    if (FindFirstFileName(ctx, partitionOffset)) return failed();
    // Every pass moves one record out of this record, so the passes end.
    for (;;) {
        // Skips attributes the list places in other records until one in this record is reached.
        while (ctx->inode->mftNumber != ni->mftNumber) {
            if (ntfs_attr_lookup(0, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset)) {
                if (g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrNoSpace;
                return failed();
            }
        }
        if (AttrType(ctx->attribute) == kNtfsEndMarker) {
            g_ntfs_errno = kNtfsErrNoSpace;
            return failed();
        }
        // The length is read before the move, since afterwards the record no longer holds the
        // attribute.
        const uint32_t length = NtfsCheckedAttribute(ctx->attribute).length;
        if (ntfs_attr_record_move_away(ctx, 0, partitionOffset)) {
            LogKeep("Failed to move out attribute.\n");
            return failed();
        }
        // The count rises by the moved record's length: with 20 free and 100 needed, moving a
        // 72-byte record gives 92, still short, so another pass runs.
        freeBytes += length;
        if (freeBytes >= size) {
            ntfs_attr_put_search_ctx(ctx);
            return 0;
        }
        // Each pass starts again at the first $FILE_NAME because the record's layout changed.
        if (FindFirstFileName(ctx, partitionOffset)) return failed();
    }
}

int ntfs_inode_attach_all_extents(ntfs_inode* ni, uint64_t partitionOffset) {
    if (!ni) return LogFail("Invalid arguments.\n", kNtfsErrInvalid);
    ntfs_inode* base = BaseOf(ni);
    if (!(base->state & kNtfsInodeAttrList)) return 0;
    if (!base->attrList) return LogFail("Corrupt in-memory struct.\n", kNtfsErrInvalid);
    g_ntfs_errno = 0;
    std::vector<NtfsAttributeListEntry> entries;
    if (!Entries(base, entries)) return Fail(kNtfsErrIo);
    // Only consecutive entries naming the same record are skipped.
    uint64_t previous = 0;
    for (const NtfsAttributeListEntry& e : entries) {
        if (e.record == (base->mftNumber & kNtfsRecordNumberMask) || e.record == previous) continue;
        previous = e.record;
        // Extent opened by its full reference: the record number with the sequence in the top 16
        // bits.
        if (!ntfs_extent_inode_open(base, e.record | uint64_t(e.sequence) << 48, partitionOffset))
            return LogKeep("Couldn't attach extent inode.\n");
    }
    return 0;
}

int ntfs_attr_record_move_to(ntfs_attr_search_ctx* ctx, ntfs_inode* target, uint64_t partitionOffset) {
    (void)partitionOffset;
    if (!ctx || !ctx->attribute || !ctx->record || !ctx->inode || !target || !target->record)
        return LogFail("Invalid arguments passed.\n", kNtfsErrInvalid);
    if (ctx->inode == target) return 0;
    if (!ctx->listEntry) return Fail(kNtfsErrInvalid);
    ntfs_inode* base = ctx->baseInode ? ctx->baseInode : ctx->inode;
    uint8_t* entry = ctx->listEntry;
    // The entry must start within the list, and its fields before the name must lie inside the
    // list.
    if (!base->attrList || entry < base->attrList || entry + kEntryNameOffset > base->attrList + base->attrListSize)
        return Fail(kNtfsErrInvalid);
    uint8_t* a = ctx->attribute;
    if (!RecordAttributeSound(ctx->record, a)) return Fail(kNtfsErrIo);
    const NtfsAttribute moved = NtfsCheckedAttribute(a);
    const uint32_t length = moved.length;

    ntfs_attr_search_ctx* there = ntfs_attr_get_search_ctx(target, nullptr);
    if (!there) return -1;
    // Resident attributes of one type and name (file names) are placed by value.
    const uint8_t* value = moved.nonResident ? nullptr : a + moved.ValueOffset();
    const uint32_t valueLength = moved.nonResident ? 0 : moved.ValueLength();
    const auto* name = NtfsNameAt(a + moved.NameOffset());
    // A match in the target is refused as existing; not-found leaves the context where the record
    // belongs in sort order.
    if (ntfs_attr_find(moved.type, name, moved.nameLength, false, value, valueLength, there) == 0) {
        ntfs_attr_put_search_ctx(there);
        return Fail(kNtfsErrExists);
    }
    if (g_ntfs_errno != kNtfsErrNotFound) {
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(there);
        return -1;
    }
    uint8_t* place = there->attribute;
    ntfs_attr_put_search_ctx(there);
    // Room is opened at that place, and the record is then copied whole.
    if (ntfs_make_room_for_attr(target->record, place, length)) return -1;
    std::memcpy(place, a, length);
    // The new instance comes from the target's next-instance counter, which is advanced past it.
    const uint16_t instance = NtfsRecordHeaderOf(target->record).NextInstance();
    NtfsRecordHeaderSetterOf(target->record).SetNextInstance(static_cast<uint16_t>(instance + 1));
    NtfsAttributeSetterOf(place, length).SetInstance(instance);
    // Resizing to 0 takes the record out of its old place.
    ntfs_attr_record_resize(ctx->record, a, 0);
    ntfs_inode_mark_dirty(ctx->inode);
    ntfs_inode_mark_dirty(target);
    // The list entry now names the target record and new instance; the list's order and size stay
    // the same.
    const NtfsListEntrySetter listed = NtfsListEntrySetterOf(entry);
    listed.SetReference(ReferenceOf(target));
    listed.SetInstance(instance);
    ntfs_attrlist_mark_dirty(base);
    return 0;
}

int ntfs_attr_record_move_away(ntfs_attr_search_ctx* ctx, int64_t extra, uint64_t partitionOffset) {
    if (!ctx || !ctx->attribute || !ctx->inode || extra < 0)
        return LogFail("Invalid arguments passed.\n", kNtfsErrInvalid);
    ntfs_inode* base = BaseOf(ctx->inode);
    if (!(base->state & kNtfsInodeAttrList) || !base->attrList)
        return LogFail("Inode should contain attribute list to use this function.\n", kNtfsErrInvalid);
    // Every extent is attached so the loop below sees all of them.
    if (ntfs_inode_attach_all_extents(ctx->inode, partitionOffset)) return LogKeep("Couldn't attach extent inode.\n");
    // Space needed: the record's length plus extra.
    const int64_t need = int64_t(NtfsCheckedAttribute(ctx->attribute).length) + extra;
    for (int32_t i = 0; i < base->extentCount; ++i) {
        ntfs_inode* extent = base->extents[i];
        // Skips the record it is already in and extents without enough free bytes.
        if (extent == ctx->inode || FreeBytes(extent->record) < need) continue;
        if (ntfs_attr_record_move_to(ctx, extent, partitionOffset) == 0) return 0;
    }
    // When no existing extent took it, a new MFT record is allocated, and it is freed again if the
    // move fails.
    ntfs_inode* extent = ntfs_mft_record_alloc(base->volume, base, partitionOffset);
    if (!extent) return LogKeep("Couldn't allocate new MFT record.\n");
    if (ntfs_attr_record_move_to(ctx, extent, partitionOffset)) {
        NtfsErrnoKeeper keep;
        EngineLog("Couldn't move attribute to new MFT record.\n");
        ntfs_mft_record_free(base->volume, extent, partitionOffset);
        return -1;
    }
    return 0;
}
