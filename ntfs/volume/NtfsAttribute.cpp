/*
 * Finds and reads the attributes of NTFS file records. A search context walks one record's
 * attributes in their sorted order; each header is checked by CheckAttribute before any field is
 * read. ntfs_attr_lookup hands the search to ntfs_external_attr_find when the base inode has an
 * attribute list: that walk goes over the list's entries and moves the context into whichever
 * record holds the matching attribute. ntfs_attr_open fills an ntfs_attr with the sizes of the
 * attribute it finds. Its runlist is mapped extent by extent as ntfs_attr_find_vcn and the readers
 * reach each VCN. Failures return -1 or null and leave their reason in g_ntfs_errno.
 */
#include "ntfs/volume/NtfsAttribute.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsCompress.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"

// ntfs_attr_open keeps this very array, compared by pointer, instead of a copy, and
// ntfs_attr_close does not free it; a name with the same contents at another address is duplicated
// and freed like any other.
const ntfschar g_ntfs_i30_name[5] = {u'$', u'I', u'3', u'0', 0};

namespace {

using namespace ntfshelp;
namespace nf = ntfsfield;

const char* const kFindCorrupt =
    "ntfs attr find : File is corrupt. Please click MENU 'Partition - Check file system' to fix the problem and try "
    "again.";


// The end of the part of a record that attributes may occupy: its bytes in
// use, which must lie inside the record (the volume's record size; for a
// bare record its own allocated size). 0 when they do not.
uint32_t RecordLimit(const uint8_t* record, const ntfs_inode* inode) {
    // Example: 0x1A0 bytes in use of a 0x400-byte record gives a limit of 0x1A0; 0x500 in use
    // gives 0, and with a limit of 0 CheckAttribute finds every offset corrupt.
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
    const uint32_t inUse = header.BytesInUse();
    uint32_t size = header.BytesAllocated();
    // The volume's record size caps a header whose allocated size is larger than the buffer the
    // record was read into.
    if (inode && inode->volume && inode->volume->mftRecordSize) size = std::min(size, inode->volume->mftRecordSize);
    return inUse <= size ? inUse : 0;
}

// End: the end marker stands at the offset. Corrupt: a header or field would reach past the limit.
enum class HeaderCheck { Good, End, Corrupt };

// Checks the attribute at `offset` of a record before any of its fields is
// used: the end marker, or a header of its form's size whose length stays
// inside `limit` and holds its name, value or mapping pairs. A Good
// attribute's fields all lie inside its own length: it is read afterwards
// through NtfsCheckedAttribute.
HeaderCheck CheckAttribute(const uint8_t* record, uint32_t limit, uint64_t offset) {
    // Four bytes are enough to tell the end marker. A full common header is required only for a
    // real attribute.
    if (offset < kFirstAttributeField + 2 || offset + 4 > limit) return HeaderCheck::Corrupt;
    const plm::ByteView rest = plm::ByteView(record, limit).From(offset);
    const NtfsAttribute a = NtfsAttributeAt(rest);
    if (a.type == kNtfsEndMarker) return HeaderCheck::End;
    if (rest.size() < nf::attr::kCommonHeader) return HeaderCheck::Corrupt;
    const uint32_t length = a.length;
    // A length of at least the common header and inside the limit keeps every step by length
    // moving forward and inside the record. The walks in this file depend on that to end.
    if (length < nf::attr::kCommonHeader || length > rest.size()) return HeaderCheck::Corrupt;
    // nameLength counts UTF-16 units, so the name takes twice that many bytes. The sums are 64-bit
    // so they cannot wrap.
    const uint64_t name = a.NameOffset(), nameBytes = uint64_t(a.nameLength) * 2;
    if (nameBytes && name + nameBytes > length) return HeaderCheck::Corrupt;
    if (!a.nonResident) {
        if (length < kResidentHeader) return HeaderCheck::Corrupt;
        if (uint64_t(a.ValueOffset()) + a.ValueLength() > length) return HeaderCheck::Corrupt;
        return HeaderCheck::Good;
    }
    // The compressed size is read only when the pairs leave room for it.
    if (length < kNonResidentHeader) return HeaderCheck::Corrupt;
    const uint32_t pairs = a.MappingPairsOffset();
    if (pairs < kNonResidentHeader || pairs >= length) return HeaderCheck::Corrupt;
    return HeaderCheck::Good;
}

// The name of a checked attribute, inside it.
const ntfschar* NameOf(const NtfsAttribute& a) {
    return NtfsNameAt(a.bytes.data() + a.NameOffset());
}

// A null pointer, a zero length and a first character of 0 all count as no name.
bool Unnamed(const ntfschar* name, uint32_t length) { return !name || !length || name[0] == 0; }

struct Upcase {
    const ntfschar* table = nullptr;
    uint32_t length = 0;
};

// A context made from a bare record has no upcase table. This is why ntfs_attr_find refuses a
// named search without an inode.
Upcase UpcaseOf(const ntfs_inode* inode) {
    if (!inode || !inode->volume) return {};
    return {inode->volume->upcase, inode->volume->upcaseLength};
}

// The name match of the searches: 0 the names match, -1 the wanted name
// sorts before the found one (not found), 1 it sorts after (look further).
int MatchName(const ntfschar* want, uint32_t wantLength, const ntfschar* found, uint32_t foundLength, bool ignoreCase,
              const Upcase& up) {
    // An unnamed wanted attribute matches only an unnamed one. Unnamed sorts first, so a named
    // found attribute means the unnamed one is not there.
    if (Unnamed(want, wantLength)) return foundLength ? -1 : 0;
    if (ntfs_names_are_equal(want, wantLength, found, foundLength, ignoreCase, up.table, up.length)) return 0;
    // The order comes from the collation called with its flag true. A tie there is settled by the
    // one called with false. A tie in both counts as a match.
    int order = ntfs_names_collate(want, wantLength, found, foundLength, 1, true, up.table, up.length);
    if (order) return order;
    order = ntfs_names_collate(want, wantLength, found, foundLength, 1, false, up.table, up.length);
    return order ? order : 0;
}

// A non-resident attribute never equals a value. A resident one must match both in length and in
// bytes.
bool ResidentValueEquals(const NtfsAttribute& a, const uint8_t* value, uint32_t valueLength) {
    return !a.nonResident && a.ValueLength() == valueLength &&
           std::memcmp(a.bytes.data() + a.ValueOffset(), value, valueLength) == 0;
}

// Returns the context to the base record and attribute saved when the list walk began.
void SwitchToBase(ntfs_attr_search_ctx* ctx, ntfs_inode* base) {
    ctx->inode = base;
    ctx->record = ctx->baseRecord;
    ctx->attribute = ctx->baseAttribute;
}

// The offset comes from the record header unchecked. CheckAttribute tests it once a search reaches
// it.
uint8_t* FirstAttribute(uint8_t* record) { return record + NtfsRecordHeaderOf(record).FirstAttribute(); }

// The attribute-list entry at `entry` checked against the list's end: its
// fixed fields and its name lie inside its length, which lies inside the list.
bool EntryFits(const uint8_t* entry, const uint8_t* end) {
    // The fixed fields must fit before the length is read from them. A length of at least the
    // header keeps the walk moving and inside the list.
    if (end < entry || static_cast<uint64_t>(end - entry) < nf::listentry::kHeaderBytes) return false;
    const NtfsListEntryView e = NtfsListEntryOf(entry);
    const uint32_t length = e.Length();
    if (length < nf::listentry::kHeaderBytes || length > static_cast<uint64_t>(end - entry)) return false;
    return uint64_t(e.NameOffset()) + 2 * uint64_t(e.NameLength()) <= length;
}

// The name of an entry that fits.
const ntfschar* EntryName(const uint8_t* entry) {
    return NtfsNameAt(entry + NtfsListEntryOf(entry).NameOffset());
}
uint8_t EntryNameLength(const uint8_t* entry) { return NtfsListEntryOf(entry).NameLength(); }

int64_t ClusterBytes(const ntfs_attr* attr) { return attr->inode->volume->clusterSize; }

// Reads `count` bytes at byte `pos` of a non-resident attribute through its
// runlist, mapping extents as the walk reaches them; holes read as zeros.
// The bytes read, or -1 when none could be read.
int64_t ReadThroughRuns(ntfs_attr* attr, int64_t pos, int64_t count, uint8_t* out, uint64_t partitionOffset) {
    const ntfs_volume* vol = attr->inode->volume;
    const int64_t cluster = ClusterBytes(attr);
    // The element holding pos's VCN, mapped first if need be. Its runlist may be a new array after
    // mapping.
    runlist_element* rl = ntfs_attr_find_vcn(attr, pos >> vol->clusterSizeBits, partitionOffset);
    if (!rl) {
        if (g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    int64_t done = 0;
    // Example: pos 10000 with 4096-byte clusters and a run starting at VCN 2 gives an offset of
    // 10000 - 8192 = 1808 into the run.
    int64_t offset = pos - rl->vcn * cluster;
    for (; count > 0; ++rl, offset = 0) {
        // The runlist is mapped only in part. Mapping the extent may reallocate the array, so the
        // element and the offset are taken afresh from pos + done.
        if (rl->lcn == LCN_NOT_MAPPED) {
            rl = ntfs_attr_find_vcn(attr, rl->vcn, partitionOffset);
            if (!rl) break;
            offset = pos + done - rl->vcn * cluster;
        }
        // The terminating element (length 0), or an LCN that is neither a cluster nor a hole, ends
        // the read with what was done so far.
        if (!rl->length || (rl->lcn < 0 && rl->lcn != LCN_HOLE)) break;
        // Both guards keep the multiplications by the cluster size from overflowing. An offset
        // outside the run also stops the read.
        if (rl->length > INT64_MAX / cluster || offset < 0 || offset >= rl->length * cluster) break;
        // Each step reads the lesser of what is still wanted and what is left of the run.
        const int64_t n = std::min(count, rl->length * cluster - offset);
        if (rl->lcn == LCN_HOLE) {
            std::memset(out + done, 0, static_cast<size_t>(n));
        } else {
            if (rl->lcn > (INT64_MAX - offset) / cluster) break;
            const int64_t got = ntfs_pread(vol->device, rl->lcn * cluster + offset, n, out + done, partitionOffset);
            // A short transfer is a failure: nothing promises that the bytes it left out are there.
            if (got != n) {
                // Bytes read before the short transfer are still reported. Only a read that got
                // nothing fails.
                if (done) return done;
                if (got >= 0) g_ntfs_errno = kNtfsErrIo;
                return -1;
            }
        }
        done += n;
        count -= n;
    }
    // A read stopped before its first byte is a failure: -1 with an I/O error.
    if (count > 0 && !done) return Fail(kNtfsErrIo);
    return done;
}

} // namespace

// Either an inode or a bare record is enough. The context is freed with ntfs_attr_put_search_ctx.
ntfs_attr_search_ctx* ntfs_attr_get_search_ctx(ntfs_inode* inode, uint8_t* record) {
    if (!inode && !record) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    auto* ctx = static_cast<ntfs_attr_search_ctx*>(std::calloc(1, sizeof(ntfs_attr_search_ctx)));
    if (!ctx) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return nullptr;
    }
    ntfs_attr_init_search_ctx(ctx, inode, record);
    return ctx;
}

void ntfs_attr_put_search_ctx(ntfs_attr_search_ctx* ctx) { std::free(ctx); }

void ntfs_attr_init_search_ctx(ntfs_attr_search_ctx* ctx, ntfs_inode* inode, uint8_t* record) {
    if (!ctx) return;
    // Given only an inode, the search runs over the inode's own record.
    if (!record && inode) record = inode->record;
    ctx->record = record;
    ctx->attribute = record ? FirstAttribute(record) : nullptr;
    // isFirst makes the next ntfs_attr_find examine the attribute the context stands on, rather
    // than step past it.
    ctx->isFirst = 1;
    ctx->inode = inode;
    ctx->listEntry = nullptr;
    ctx->baseInode = nullptr;
    ctx->baseRecord = nullptr;
    ctx->baseAttribute = nullptr;
}

void ntfs_attr_reinit_search_ctx(ntfs_attr_search_ctx* ctx) {
    if (!ctx) return;
    // A context that went through an attribute list is rebuilt on the base inode and base record
    // it saved. Its current record may be an extent's.
    if (ctx->baseInode) {
        ntfs_attr_init_search_ctx(ctx, ctx->baseInode, ctx->baseRecord);
        return;
    }
    ctx->isFirst = 1;
    ctx->attribute = ctx->record ? FirstAttribute(ctx->record) : nullptr;
    ctx->listEntry = nullptr;
}

// Attributes in a record sort by type, then name, then value. The walk stops as soon as it passes
// the wanted one. On not-found, ctx->attribute is left where such an attribute would be inserted,
// or at the end marker. Type 0 returns the next attribute of any type.
int ntfs_attr_find(uint32_t type, const ntfschar* name, uint32_t nameLength, bool ignoreCase, const uint8_t* value,
                   uint32_t valueLength, ntfs_attr_search_ctx* ctx) {
    if (!ctx || !ctx->record || !ctx->attribute) return Fail(kNtfsErrInvalid);
    const Upcase up = UpcaseOf(ctx->inode);
    if (!ctx->inode && !Unnamed(name, nameLength)) return Fail(kNtfsErrInvalid);
    const uint8_t* record = ctx->record;
    const uint32_t limit = RecordLimit(record, ctx->inode);
    uint64_t at = static_cast<uint64_t>(ctx->attribute - record);
    // The first call tests the attribute the context stands on. Later calls step over the match
    // the previous call returned.
    if (ctx->isFirst) {
        ctx->isFirst = 0;
    } else {
        // The current attribute was checked when it became current, unless
        // the caller moved the context: check it again before stepping over it.
        const HeaderCheck current = CheckAttribute(record, limit, at);
        if (current == HeaderCheck::End) return Fail(kNtfsErrNotFound);
        if (current == HeaderCheck::Corrupt) {
            EngineLog("%s", kFindCorrupt);
            return Fail(kNtfsErrIo);
        }
        // The length was checked just above, so the step stays inside the record.
        at += NtfsCheckedAttribute(record + at).length;
    }
    for (;; at += NtfsCheckedAttribute(record + at).length) {
        const HeaderCheck check = CheckAttribute(record, limit, at);
        if (check == HeaderCheck::Corrupt) {
            EngineLog("%s", kFindCorrupt);
            return Fail(kNtfsErrIo);
        }
        ctx->attribute = ctx->record + at;
        if (check == HeaderCheck::End) return Fail(kNtfsErrNotFound);
        const NtfsAttribute a = NtfsCheckedAttribute(record + at);
        const uint32_t aType = a.type;
        // Types ascend, so a larger type means the wanted one is absent.
        if (type && aType > type) return Fail(kNtfsErrNotFound);
        if (!type) return 0;
        if (aType != type) continue;
        const int order = MatchName(name, nameLength, NameOf(a), a.nameLength, ignoreCase, up);
        if (order < 0) return Fail(kNtfsErrNotFound);
        if (order > 0) continue;
        if (!value) return 0;
        // A non-resident attribute compares as an empty value.
        const uint32_t haveLength = a.nonResident ? 0 : a.ValueLength();
        // Equal prefixes are ordered by length. Example: wanting "ab" where the record holds "abc"
        // gives not-found, since the shorter value sorts first. A wanted value greater than the
        // found one goes on to the next attribute.
        const uint32_t shorter = std::min(valueLength, haveLength);
        const int cmp = shorter ? std::memcmp(value, a.bytes.data() + a.ValueOffset(), shorter) : 0;
        if (cmp == 0) {
            if (valueLength == haveLength) return 0;
            if (valueLength < haveLength) return Fail(kNtfsErrNotFound);
            continue;
        }
        if (cmp < 0) return Fail(kNtfsErrNotFound);
    }
}

int ntfs_attr_lookup(uint32_t type, const ntfschar* name, uint32_t nameLength, bool ignoreCase, int64_t lowestVcn,
                     const uint8_t* value, uint32_t valueLength, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    if (!ctx || !ctx->record || !ctx->attribute) return Fail(kNtfsErrInvalid);
    // Comparing names needs the volume's upcase table, so a named search without one is refused.
    if (!Unnamed(name, nameLength)) {
        const Upcase up = UpcaseOf(ctx->inode);
        if (!up.table || !up.length) return Fail(kNtfsErrInvalid);
    }
    const ntfs_inode* base = ctx->baseInode ? ctx->baseInode : ctx->inode;
    // The attribute list itself always lives in the base record, so it is searched there directly.
    if (base && (base->state & kNtfsInodeAttrList) && type != kNtfsAttributeList)
        return ntfs_external_attr_find(type, name, nameLength, ignoreCase, lowestVcn, value, valueLength, ctx,
                                       partitionOffset);
    return ntfs_attr_find(type, name, nameLength, ignoreCase, value, valueLength, ctx);
}

// Walks the base inode's attribute list in its sorted order. Each entry that matches leads to its
// record, where the attribute is found by instance number. A later call resumes after the entry
// returned last.
int ntfs_external_attr_find(uint32_t type, const ntfschar* name, uint32_t nameLength, bool ignoreCase,
                            int64_t lowestVcn, const uint8_t* value, uint32_t valueLength, ntfs_attr_search_ctx* ctx,
                            uint64_t partitionOffset) {
    if (!ctx || !ctx->record || !ctx->attribute) return Fail(kNtfsErrInvalid);
    ntfs_inode* base = ctx->baseInode ? ctx->baseInode : ctx->inode;
    if (!base || !base->attrList || !base->attrListSize) return Fail(kNtfsErrInvalid);
    // The first call through the list saves the base record. It also saves the base attribute when
    // the context was on the base inode. SwitchToBase and reinit come back to these.
    if (!ctx->baseInode) {
        ctx->baseInode = base;
        ctx->baseRecord = ctx->record;
        if (ctx->inode == base) ctx->baseAttribute = ctx->attribute;
    }
    const Upcase up = UpcaseOf(base);
    uint8_t* const listStart = base->attrList;
    const uint8_t* const listEnd = listStart + base->attrListSize;
    const bool enumerate = type == 0;
    bool corrupt = false;

    // A search for the end marker skips the list and goes straight to the not-found path, which
    // leaves the context at the base record's end.
    if (type != kNtfsEndMarker) {
        bool firstSearch = false;
        uint8_t* entry = ctx->listEntry;
        uint8_t* previous = nullptr;
        // With no saved entry the walk starts at the list's head. With a saved entry it resumes
        // after it, unless isFirst asks for that entry again.
        if (!entry) {
            entry = listStart;
            firstSearch = true;
            ctx->isFirst = 0;
        } else if (entry < listStart || !EntryFits(entry, listEnd)) {
            corrupt = true;
        } else if (ctx->isFirst) {
            ctx->isFirst = 0;
        } else {
            previous = entry;
            entry += NtfsListEntryOf(entry).Length();
        }
        for (; !corrupt; previous = entry, entry += NtfsListEntryOf(entry).Length()) {
            // EntryFits keeps every entry inside the list. The walk therefore lands exactly on the
            // end when no entry matches.
            if (entry == listEnd) break;  // not found
            if (!EntryFits(entry, listEnd)) {
                corrupt = true;
                break;
            }
            const NtfsListEntryView e = NtfsListEntryOf(entry);
            const uint32_t entryType = e.Type();
            // Enumerating, the attribute list itself comes next in type order.
            if (enumerate && ((firstSearch && entry == listStart && entryType > kNtfsAttributeList) ||
                              (previous && NtfsListEntryOf(previous).Type() < kNtfsAttributeList && entryType > kNtfsAttributeList))) {
                if (!Unnamed(name, nameLength) || value || lowestVcn) return Fail(kNtfsErrInvalid);
                ctx->inode = base;
                ctx->record = ctx->baseRecord;
                ctx->attribute = FirstAttribute(ctx->record);
                ctx->isFirst = 1;
                const int found = ntfs_attr_find(kNtfsAttributeList, nullptr, 0, false, nullptr, 0, ctx);
                ctx->listEntry = entry;
                ctx->isFirst = 1;
                // A list attribute missing from its own base record is reported as invalid rather
                // than not found.
                if (found && g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrInvalid;
                return found;
            }
            ctx->listEntry = entry;
            if (type && entryType > type) break;  // not found
            if (type && entryType != type) continue;
            if (!enumerate) {
                const int order = MatchName(name, nameLength, EntryName(entry), e.NameLength(), ignoreCase, up);
                if (order < 0) break;
                if (order > 0) continue;
                // Successive extents of one attribute have entries with rising lowest VCNs. The
                // walk moves to the last entry not above the wanted VCN. Example: with entries at
                // 0, 100 and 200 and a wanted VCN of 150, the entry at 100 is taken.
                if (lowestVcn) {
                    const uint8_t* next = entry + e.Length();
                    if (next != listEnd && EntryFits(next, listEnd) && NtfsListEntryOf(next).Type() == entryType &&
                        ntfs_names_are_equal(EntryName(entry), e.NameLength(), EntryName(next), EntryNameLength(next),
                                             false, up.table, up.length) &&
                        static_cast<int64_t>(NtfsListEntryOf(next).LowestVcn()) <= lowestVcn)
                        continue;
                }
            }
            // Switch to the record that holds this entry's attribute.
            const uint64_t reference = e.Reference();
            // The reference holds the record number in its masked bits and the sequence number in
            // its top 16 bits.
            const uint64_t number = reference & kNtfsRecordNumberMask;
            const uint16_t sequence = static_cast<uint16_t>(reference >> 48);
            uint8_t* record;
            // A sequence of 0 is not compared. Any other sequence must equal the current record's.
            if (ctx->inode && number == (ctx->inode->mftNumber & kNtfsRecordNumberMask)) {
                record = ctx->record;
                if (sequence && sequence != NtfsRecordHeaderOf(record).Sequence()) {
                    corrupt = true;
                    break;
                }
            } else if (number == (base->mftNumber & kNtfsRecordNumberMask)) {
                ctx->inode = base;
                ctx->record = record = ctx->baseRecord;
            } else {
                // Any record other than the current or the base one is opened as an extent of the
                // base inode.
                ntfs_inode* extent = ntfs_extent_inode_open(base, reference, partitionOffset);
                if (!extent) {
                    EngineLog("Failed to map extent inode.");
                    corrupt = true;
                    break;
                }
                ctx->inode = extent;
                ctx->record = record = extent->record;
            }
            // Instance numbers are unique in a record: look from its start.
            const uint32_t limit = RecordLimit(record, ctx->inode);
            const uint16_t instance = e.Instance();
            bool matched = false;
            // An attribute with the entry's instance but another type or name means the list and
            // the record disagree: corruption.
            for (uint64_t at = NtfsRecordHeaderOf(record).FirstAttribute();;
                 at += NtfsCheckedAttribute(record + at).length) {
                const HeaderCheck check = CheckAttribute(record, limit, at);
                if (check == HeaderCheck::Corrupt) {
                    corrupt = true;
                    break;
                }
                if (check == HeaderCheck::End) break;
                const NtfsAttribute a = NtfsCheckedAttribute(record + at);
                if (a.Instance() != instance) continue;
                if (a.type != entryType || !ntfs_names_are_equal(EntryName(entry), e.NameLength(), NameOf(a),
                                                                 a.nameLength, false, up.table, up.length)) {
                    corrupt = true;
                    break;
                }
                ctx->attribute = record + at;
                // When a value is given and does not match, the walk goes on to the next list
                // entries.
                if (!value || ResidentValueEquals(a, value, valueLength)) matched = true;
                break;
            }
            if (matched) return 0;
            if (corrupt) break;
        }
    }

    if (corrupt) {
        // A failed search never leaves the context standing in an extent record.
        if (ctx->inode != base) SwitchToBase(ctx, base);
        EngineLog("%s", kFindCorrupt);
        return Fail(kNtfsErrIo);
    }
    // Not found.
    if (enumerate || type == kNtfsEndMarker) {
        // Enumeration ends with the context on the base record's end marker, and the result is
        // not-found.
        ntfs_attr_reinit_search_ctx(ctx);
        return ntfs_attr_find(kNtfsEndMarker, nullptr, 0, false, nullptr, 0, ctx);
    }
    // Leave the context where such an attribute would go in the base record.
    ctx->record = ctx->baseRecord;
    ctx->attribute = FirstAttribute(ctx->record);
    ctx->isFirst = 1;
    ctx->inode = base;
    ctx->baseInode = nullptr;
    ctx->baseRecord = nullptr;
    ctx->baseAttribute = nullptr;
    int result;
    // The loop repeats until ntfs_attr_find fails, stepping past every same-named attribute in the
    // base record. It leaves the context at the insertion point there, and the call always returns
    // non-zero.
    do {
        result = ntfs_attr_find(type, name, nameLength, ignoreCase, value, valueLength, ctx);
    } while (result == 0);
    return result;
}

void ntfs_attr_setup(ntfs_attr* attr, ntfs_inode* inode, uint32_t type, ntfschar* name, uint32_t nameLength) {
    if (!attr) return;
    // The name pointer is kept, not copied, and with no name the length is 0.
    std::memset(attr, 0, sizeof(*attr));
    attr->inode = inode;
    attr->type = type;
    attr->name = name;
    attr->nameLength = name ? nameLength : 0;
}

void ntfs_attr_init(ntfs_attr* attr, bool nonResident, bool compressed, bool encrypted, bool sparse,
                    int64_t allocatedSize, int64_t dataSize, int64_t initializedSize, int64_t compressedSize,
                    uint8_t compressionUnit) {
    // Sizes are set once: a later call on the same ntfs_attr changes nothing.
    if (!attr || (attr->state & kNtfsAttrStateSizesSet)) return;
    if (nonResident) attr->state |= kNtfsAttrStateNonResident;
    if (compressed) attr->state |= kNtfsAttrStateCompressed;
    if (encrypted) attr->state |= kNtfsAttrStateEncrypted;
    if (sparse) attr->state |= kNtfsAttrStateSparse;
    attr->allocatedSize = allocatedSize;
    attr->dataSize = dataSize;
    attr->initializedSize = initializedSize;
    if (compressed || sparse) {
        attr->compressedSize = compressedSize;
        // A unit that makes the block larger than the engine's buffers (or
        // overflows the shift) leaves the block sizes 0: corrupt, never read.
        const uint32_t bits = attr->inode && attr->inode->volume ? attr->inode->volume->clusterSizeBits : 0;
        // Example: a unit of 4 with 4096-byte clusters (12 bits) gives 16-cluster blocks of 65536
        // bytes, provided that does not exceed kNtfsMaxCompressionBlock.
        if (compressionUnit < 32 && compressionUnit + bits < 32 &&
            (uint64_t(1) << (compressionUnit + bits)) <= kNtfsMaxCompressionBlock) {
            attr->compressionBlockClusters = 1u << compressionUnit;
            attr->compressionBlockSize = 1u << (compressionUnit + bits);
            attr->compressionBlockSizeMask = attr->compressionBlockSize - 1;
        }
    }
    attr->state |= kNtfsAttrStateSizesSet;
}

ntfs_attr* ntfs_attr_open(ntfs_inode* inode, uint32_t type, const ntfschar* name, uint32_t nameLength,
                          uint64_t partitionOffset) {
    if (!inode || !inode->volume || !inode->record) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    auto* attr = static_cast<ntfs_attr*>(std::calloc(1, sizeof(ntfs_attr)));
    if (!attr) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return nullptr;
    }
    ntfschar* ownName = nullptr;
    // The shared $I30 array is kept as is. Any other name is duplicated, with its length as
    // ntfs_ucsnlen counts it.
    if (name == g_ntfs_i30_name) {
        ownName = const_cast<ntfschar*>(g_ntfs_i30_name);
    } else if (!Unnamed(name, nameLength)) {
        ownName = ntfs_ucsndup(name, nameLength);
        if (!ownName) {
            std::free(attr);
            g_ntfs_errno = kNtfsErrNoMemory;
            return nullptr;
        }
        nameLength = ntfs_ucsnlen(name, nameLength);
    }
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(inode, nullptr);
    // Cleanup after a failure keeps the g_ntfs_errno the failure set.
    const auto failed = [&]() -> ntfs_attr* {
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(ctx);
        if (ownName != g_ntfs_i30_name) ntfs_ucsfree(ownName);
        std::free(attr);
        return nullptr;
    };
    if (!ctx) return failed();
    if (ntfs_attr_lookup(type, ownName, ownName ? nameLength : 0, false, 0, nullptr, 0, ctx, partitionOffset))
        return failed();
    uint8_t* const at = ctx->attribute;
    const NtfsAttribute a = NtfsCheckedAttribute(at);
    // The list's flags are cleared in the record itself, as read.
    if (type == kNtfsAttributeList) NtfsAttributeSetter{NtfsFieldSpan(at, a.length)}.SetFlags(0);
    if (!ownName) {
        if (a.nameLength) {
            ownName = ntfs_ucsndup(NameOf(a), a.nameLength);
            if (!ownName) {
                g_ntfs_errno = kNtfsErrNoMemory;
                return failed();
            }
            nameLength = a.nameLength;
        } else {
            // An unnamed attribute takes the shared empty name.
            ownName = const_cast<ntfschar*>(g_ntfs_empty_name);
            nameLength = 0;
        }
    }
    ntfs_attr_setup(attr, inode, type, ownName, nameLength);
    const uint16_t flags = a.Flags();
    const bool compressed = flags & kNtfsAttrCompressed, encrypted = flags & kNtfsAttrEncrypted,
               sparse = flags & kNtfsAttrSparse;
    if (a.nonResident) {
        const bool packed = compressed || sparse;
        // A non-resident header holds a compressed size only when the mapping pairs start at or
        // after that field.
        const bool hasCompressedSize = a.MappingPairsOffset() >= nf::attr::kCompressedHeader;
        ntfs_attr_init(attr, true, compressed, encrypted, sparse, static_cast<int64_t>(a.AllocatedSize()),
                       static_cast<int64_t>(a.DataSize()), static_cast<int64_t>(a.InitializedSize()),
                       packed && hasCompressedSize ? static_cast<int64_t>(a.CompressedSize()) : 0,
                       packed ? a.CompressionUnit() : 0);
    } else {
        const int64_t length = a.ValueLength();
        // The resident allocated size is the value length rounded up to 8. Example: 13 becomes 16.
        const int64_t allocated = (length + 7) & ~int64_t(7);
        ntfs_attr_init(attr, false, compressed, encrypted, sparse, allocated, length, length,
                       (compressed || sparse) ? allocated : 0, 0);
    }
    ntfs_attr_put_search_ctx(ctx);
    return attr;
}

void ntfs_attr_close(ntfs_attr* attr) {
    if (!attr) return;
    // Only a non-resident attribute owns a runlist.
    if (attr->state & kNtfsAttrStateNonResident) std::free(attr->runlist);
    if (attr->name != g_ntfs_i30_name) ntfs_ucsfree(attr->name);
    std::free(attr);
}

int ntfs_attr_map_runlist(ntfs_attr* attr, int64_t vcn, uint64_t partitionOffset) {
    if (!attr || !attr->inode || !attr->inode->volume) return Fail(kNtfsErrInvalid);
    const int64_t lcn = ntfs_rl_vcn_to_lcn(attr->runlist, vcn);
    // A VCN already mapped (a cluster or a hole), or past the attribute's end, needs no work.
    if (lcn >= 0 || lcn == LCN_HOLE || lcn == LCN_ENOENT) return 0;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(attr->inode, nullptr);
    if (!ctx) return -1;
    int result = -1;
    if (!ntfs_attr_lookup(attr->type, attr->name, attr->nameLength, false, vcn, nullptr, 0, ctx, partitionOffset)) {
        if (!NonResident(ctx->attribute)) {
            g_ntfs_errno = kNtfsErrIo;
        } else if (runlist_element* rl =
                       ntfs_decompress_mapping_pairs(attr->inode->volume, ctx->attribute, attr->runlist)) {
            attr->runlist = rl;
            result = 0;
        }
    }
    NtfsErrnoKeeper keep;
    ntfs_attr_put_search_ctx(ctx);
    return result;
}

int ntfs_attr_map_whole_runlist(ntfs_attr* attr, uint64_t partitionOffset) {
    if (!attr || !attr->inode || !attr->inode->volume) return Fail(kNtfsErrInvalid);
    ntfs_volume* vol = attr->inode->volume;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(attr->inode, nullptr);
    if (!ctx) return -1;
    const auto done = [&](int result) {
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(ctx);
        return result;
    };
    int64_t nextVcn = 0, lastVcn = 0, highest = 0;
    bool found = false;
    for (;;) {
        // Whether the VCN was mapped is noted before the lookup. Only unmapped extents are
        // decoded.
        const bool notMapped = ntfs_rl_vcn_to_lcn(attr->runlist, nextVcn) == LCN_NOT_MAPPED;
        if (ntfs_attr_lookup(attr->type, attr->name, attr->nameLength, false, nextVcn, nullptr, 0, ctx,
                             partitionOffset))
            break;
        const NtfsAttribute a = NtfsCheckedAttribute(ctx->attribute);
        if (!a.nonResident) {
            g_ntfs_errno = kNtfsErrIo;
            return done(-1);
        }
        const int64_t lowest = static_cast<int64_t>(a.LowestVcn());
        if (notMapped) {
            runlist_element* rl = ntfs_decompress_mapping_pairs(vol, ctx->attribute, attr->runlist);
            if (!rl) return done(-1);
            attr->runlist = rl;
        }
        if (!found) {
            if (lowest) {
                EngineLog("First extent of attribute has non zero lowest_vcn. Inode is corrupt.\n");
                g_ntfs_errno = kNtfsErrIo;
                return done(-1);
            }
            // The expected end comes from the first extent's allocated size. The last extent's
            // highest VCN must be this minus 1.
            lastVcn = static_cast<int64_t>(a.AllocatedSize() >> vol->clusterSizeBits);
            found = true;
        }
        highest = static_cast<int64_t>(a.HighestVcn());
        // A highest VCN of -1 (an empty attribute) or one that cannot grow ends the walk.
        if (highest < 0 || highest == INT64_MAX) {
            g_ntfs_errno = kNtfsErrNotFound;
            break;
        }
        nextVcn = highest + 1;
        // Each extent must start past the last one. A highest VCN that falls below its own lowest
        // stops the walk as corrupt.
        if (nextVcn < lowest) {
            EngineLog("Inode has corrupt attribute list attribute.\n");
            g_ntfs_errno = kNtfsErrIo;
            return done(-1);
        }
    }
    if (!found) {
        EngineLog(g_ntfs_errno == kNtfsErrNotFound ? "Attribute not found. Inode is corrupt.\n"
                                                   : "Inode is corrupt.\n");
        return done(-1);
    }
    // Example: 40960 allocated bytes with 4096-byte clusters give lastVcn 10, so the last highest
    // VCN must be 9. A highest of 0 is not checked.
    if (highest && highest != lastVcn - 1) {
        g_ntfs_errno = kNtfsErrIo;
        return done(-1);
    }
    // The walk ends well only when the lookup ran out of extents (not found). Any other lookup
    // failure fails the call.
    if (g_ntfs_errno != kNtfsErrNotFound) return done(-1);
    g_ntfs_errno = 0;
    return done(0);
}

runlist_element* ntfs_attr_find_vcn(ntfs_attr* attr, int64_t vcn, uint64_t partitionOffset) {
    if (!attr || !(attr->state & kNtfsAttrStateNonResident) || vcn < 0) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    // The first pass searches the runlist as it stands. If the VCN is not mapped there, its extent
    // is mapped and the search runs once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        runlist_element* rl = attr->runlist;
        // A VCN before the first mapped element also calls for mapping.
        if (rl && vcn >= rl[0].vcn) {
            for (; rl->length; ++rl) {
                if (vcn < rl[1].vcn) {
                    // The VCN's element is returned when it is a cluster or a hole.
                    if (rl->lcn >= LCN_HOLE) return rl;
                    break;
                }
            }
            // After the loop, the LCN of the element found, or of the terminator, tells why the
            // VCN has no cluster.
            switch (rl->lcn) {
            case LCN_EINVAL:
                g_ntfs_errno = kNtfsErrInvalid;
                return nullptr;
            case LCN_ENOENT:
                g_ntfs_errno = kNtfsErrNotFound;
                return nullptr;
            case LCN_NOT_MAPPED:
                break;
            default:
                g_ntfs_errno = kNtfsErrIo;
                return nullptr;
            }
        }
        if (attempt) break;
        if (ntfs_attr_map_runlist(attr, vcn, partitionOffset)) {
            // Mapping failures reported as invalid or not found become I/O errors for the caller.
            if (g_ntfs_errno == kNtfsErrInvalid || g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrIo;
            return nullptr;
        }
    }
    g_ntfs_errno = kNtfsErrIo;
    return nullptr;
}

int64_t ntfs_attr_pread(ntfs_attr* attr, int64_t pos, int64_t count, void* buf, uint64_t partitionOffset) {
    if (!attr || !attr->inode || !attr->inode->volume || !buf || pos < 0 || count < 0)
        return Fail(kNtfsErrInvalid);
    const bool nonResident = attr->state & kNtfsAttrStateNonResident;
    if (nonResident && (attr->state & kNtfsAttrStateCompressed))
        return ntfs_compressed_attr_pread(attr, pos, count, buf, partitionOffset);
    if (nonResident && (attr->state & kNtfsAttrStateEncrypted)) return Fail(kNtfsErrAccess);
    if (attr->type == kNtfsData || attr->type == kNtfsIndexRoot || attr->type == kNtfsIndexAllocation)
        ntfs_inode_update_atime(attr->inode);
    if (!count) return 0;
    // Reads stop at the data size, and a read starting at or past it returns 0.
    if (pos >= attr->dataSize) return 0;
    count = std::min(count, attr->dataSize - pos);
    auto* out = static_cast<uint8_t*>(buf);

    if (!nonResident) {
        // A resident value is looked up in the record on every read. Nothing of it is kept in the
        // ntfs_attr.
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(attr->inode, nullptr);
        if (!ctx) return -1;
        int64_t result = -1;
        if (!ntfs_attr_lookup(attr->type, attr->name, attr->nameLength, false, 0, nullptr, 0, ctx,
                              partitionOffset)) {
            const NtfsAttribute a = NtfsCheckedAttribute(ctx->attribute);
            // The search checked that the value lies inside the attribute.
            const uint32_t length = a.ValueLength();
            // A position past the record's own value length fails, whatever dataSize says.
            if (!a.nonResident && pos < length) {
                result = std::min<int64_t>(count, length - pos);
                std::memcpy(out, a.bytes.data() + a.ValueOffset() + pos, static_cast<size_t>(result));
            } else {
                g_ntfs_errno = kNtfsErrIo;
            }
        }
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(ctx);
        return result;
    }

    const int64_t tail = ZeroNtfsPastInitialized(attr, pos, count, out);
    if (!count) return tail;
    const int64_t got = ReadThroughRuns(attr, pos, count, out, partitionOffset);
    if (got < 0) return -1;
    // A short read reports only the bytes read, not the zeroed tail, since the two are not
    // contiguous.
    return got == count ? got + tail : got;
}

int64_t ZeroNtfsPastInitialized(const ntfs_attr* attr, int64_t pos, int64_t& count, uint8_t* out) {
    // A negative initialized size counts as 0. On return, count excludes the zeroed tail.
    const int64_t initialized = std::max<int64_t>(attr->initializedSize, 0);
    if (pos + count <= initialized) return 0;
    // Example: initialized 6000, pos 4000 and count 6000 give a tail of 4000. out[2000..6000) is
    // zeroed and count becomes 2000.
    const int64_t tail = pos >= initialized ? count : pos + count - initialized;
    std::memset(out + (count - tail), 0, static_cast<size_t>(tail));
    count -= tail;
    return tail;
}

int64_t ntfs_attr_mst_pread(ntfs_attr* attr, int64_t pos, int64_t blockCount, uint32_t blockSize, void* buf,
                            uint64_t partitionOffset) {
    // Fixup blocks must be whole 512-byte multiples. The block count times the size must not
    // overflow.
    if (blockCount < 0 || !blockSize || blockSize % 512) return Fail(kNtfsErrInvalid);
    if (blockCount > INT64_MAX / blockSize) return Fail(kNtfsErrInvalid);
    const int64_t bytes = ntfs_attr_pread(attr, pos, blockCount * blockSize, buf, partitionOffset);
    if (bytes <= 0) return bytes;
    // A partial block at the end is neither fixed up nor counted.
    const int64_t blocks = bytes / blockSize;
    auto* p = static_cast<uint8_t*>(buf);
    for (int64_t i = 0; i < blocks; ++i) ntfs_mst_post_read_fixup(p + i * blockSize, blockSize);
    return blocks;
}

int64_t ntfs_get_attribute_value_length(const uint8_t* attribute) {
    if (!attribute) {
        g_ntfs_errno = kNtfsErrInvalid;
        return 0;
    }
    // A return of 0 means both empty and failed. g_ntfs_errno, cleared first, tells which.
    g_ntfs_errno = 0;
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    if (!a.nonResident) return a.ValueLength();
    const int64_t size = static_cast<int64_t>(a.DataSize());
    if (size < 0) {
        g_ntfs_errno = kNtfsErrIo;
        return 0;
    }
    return size;
}

int64_t ntfs_get_attribute_value(const ntfs_volume* volume, const uint8_t* attribute, uint8_t* buf,
                                 uint64_t partitionOffset) {
    if (!volume || !attribute || !buf) {
        g_ntfs_errno = kNtfsErrInvalid;
        return 0;
    }
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    const uint16_t flags = a.Flags();
    // Only the attribute list may carry flags. Compressed, encrypted or sparse values are refused.
    if (a.type != kNtfsAttributeList && flags) {
        EngineLog("Non-zero (%04x) attribute flags. Cannot handle this yet.\n", flags);
        g_ntfs_errno = kNtfsErrNotSupported;
        return 0;
    }
    if (!a.nonResident) {
        const uint32_t length = a.ValueLength();
        if (uint64_t(a.ValueOffset()) + length > a.length) return 0;
        std::memcpy(buf, a.bytes.data() + a.ValueOffset(), length);
        g_ntfs_errno = 0;
        return length;
    }
    const int64_t dataSize = static_cast<int64_t>(a.DataSize());
    // An empty value returns 0 with no error. A negative data size is an I/O error.
    if (dataSize <= 0) {
        g_ntfs_errno = dataSize ? kNtfsErrIo : 0;
        return 0;
    }
    // The whole runlist comes from this one attribute's mapping pairs. buf must hold dataSize
    // bytes.
    runlist_element* rl = ntfs_decompress_mapping_pairs(volume, attribute, nullptr);
    if (!rl) {
        g_ntfs_errno = kNtfsErrInvalid;
        return 0;
    }
    const int64_t cluster = volume->clusterSize;
    int64_t total = 0;
    // Each run gives what it holds up to the data size, and no more: the
    // device reads any count, so the last run needs no buffer of its own.
    for (const runlist_element* r = rl; r->length && total < dataSize; ++r) {
        if (r->length > (INT64_MAX - total) / cluster) break;
        const int64_t n = std::min(r->length * cluster, dataSize - total);
        // The last run is the one that reaches the data size. It only changes which message is
        // logged.
        const bool last = total + r->length * cluster >= dataSize;
        if (r->lcn == LCN_HOLE) {
            std::memset(buf + total, 0, static_cast<size_t>(n));
        } else {
            int64_t got = -1;
            if (r->lcn >= 0 && r->lcn <= INT64_MAX / cluster)
                got = ntfs_pread(volume->device, r->lcn * cluster, n, buf + total, partitionOffset);
            else
                g_ntfs_errno = kNtfsErrIo;
            if (got != n) {
                if (got < 0) {
                    EngineLog(last ? "Error 11982" : "Error 11983");
                } else {
                    EngineLog("Ran out of input data.\n");
                    g_ntfs_errno = kNtfsErrIo;
                }
                std::free(rl);
                return 0;
            }
        }
        total += n;
    }
    std::free(rl);
    // The error is cleared only when the runs covered the whole data size. A shorter total is
    // returned with g_ntfs_errno as it stood.
    if (total == dataSize) g_ntfs_errno = 0;
    return total;
}
