// The formatter's indexes: the root directory's one INDX block, the
// resident file-name index of $Extend and the view indexes of $Secure and
// $Quota, with the $SDS stream they describe. Every insertion checks room
// and order before it moves a byte.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/write/NtfsAttributeRecord.h"

namespace {

using ntfsfmt::Get;
using ntfsfmt::Put;
using ntfsfmt::PutSid;
namespace nf = ntfsfield;

// Flag of the end entry that closes every node; each walk below stops at the first entry that
// carries it, whatever bytes follow.
constexpr uint16_t kEntryLast = 2;
// Flag of an entry that ends in an 8-byte child VCN; UpgradeToLargeIndex sets it and lengthens the
// end entry by those 8 bytes.
constexpr uint16_t kEntrySubNode = 1;
constexpr uint8_t kLargeIndex = 1;  // the node's entries point to children in blocks

// The formatter's own attributes, records and index nodes.
uint8_t* ValueOf(uint8_t* attribute) { return attribute + NtfsCheckedAttribute(attribute).ValueOffset(); }
// These views and setters are bounded to the fixed header sizes, so field access cannot reach past
// a header even when the node around it is larger.
NtfsIndexHeaderView IndexHeader(const uint8_t* h) { return {plm::ByteView(h, nf::index::kHeaderBytes)}; }
NtfsIndexHeaderSetter SetIndexHeader(uint8_t* h) { return {NtfsFieldSpan(h, nf::index::kHeaderBytes)}; }
NtfsIndexEntryView IndexEntry(const uint8_t* e) { return {plm::ByteView(e, nf::index::kEntryHeader)}; }

// The hash stored with a descriptor: each 32-bit word added after a 3-bit
// left rotation (raw: words, not fields).
uint32_t SecurityHash(const uint8_t* p, uint32_t length) {
    uint32_t hash = 0;
    // A tail of fewer than 4 bytes is ignored. With words w1, w2 the hash is w1 after the first
    // step, then ((w1 << 3) | (w1 >> 29)) + w2; the 104-byte descriptor gives 26 steps.
    for (uint32_t i = 0; i + 4 <= length; i += 4) hash = ((hash << 3) | (hash >> 29)) + Get<uint32_t>(p, i);
    return hash;
}

// An $SDS entry's descriptor: S-1-5-18 and the administrators, owned by
// the administrators (raw: a security descriptor, laid down whole).
void PutSdsDescriptor(uint8_t* p, uint32_t mask) {
    p[0] = 1;  // raw: the descriptor's revision
    // In the self-relative layout, bytes 4, 8 and 16 point at the owner SID (72), the group SID
    // (88) and the DACL (20) written below.
    Put<uint16_t>(p, 2, 0x8004);
    Put<uint32_t>(p, 4, 72);
    Put<uint32_t>(p, 8, 88);
    Put<uint32_t>(p, 16, 20);
    p[20] = 2;  // raw: the DACL's revision
    // ACL size 52: an 8-byte header at 20, a 20-byte entry at 28 with a one-authority SID at 36,
    // and a 24-byte entry at 48 with a two-authority SID at 56, ending at 72 where the owner
    // starts. Owner and group take 16 bytes each, so the descriptor is 104 bytes.
    Put<uint16_t>(p, 22, 52);
    Put<uint16_t>(p, 24, 2);
    p[28] = 0;  // raw: the first entry's type, access allowed
    Put<uint16_t>(p, 30, 20);
    Put<uint32_t>(p, 32, mask);
    PutSid(p + 36, 18);
    Put<uint16_t>(p, 50, 24);
    Put<uint32_t>(p, 52, mask);
    PutSid(p + 56, 32, 544);
    PutSid(p + 72, 32, 544);
    PutSid(p + 88, 32, 544);
}

// A view-index entry with its key after its header and its data at `dataOffset`.
void PutViewEntry(uint8_t* e, uint16_t entryLength, uint16_t keyLength, uint16_t dataOffset, uint16_t dataLength) {
    // The whole entry is zeroed first, so flags and every byte the caller does not fill stay zero;
    // the key goes at nf::index::kEntryKey and the data at dataOffset.
    std::memset(e, 0, entryLength);
    const NtfsIndexEntrySetter set{NtfsFieldSpan(e, entryLength)};
    set.SetDataOffset(dataOffset);
    set.SetDataLength(dataLength);
    set.SetLength(entryLength);
    set.SetKeyLength(keyLength);
}

// UTF-16 names without a terminator; callers pass their unit count, 4 or 2, as the name length.
const ntfschar kSdh[] = {u'$', u'S', u'D', u'H'};
const ntfschar kSii[] = {u'$', u'S', u'I', u'I'};
const ntfschar kQ[] = {u'$', u'Q'};
const ntfschar kO[] = {u'$', u'O'};
const ntfschar kI30[] = {u'$', u'I', u'3', u'0'};

} // namespace

int CNtfsFormatter::AddIndexRoot(uint8_t* record, const ntfschar* name, uint32_t nameLength, bool ignoreCase,
                                 uint32_t indexedType, uint32_t rule, uint32_t blockSize, uint32_t sectorSize,
                                 const NtfsRecordPlace& at) {
    const uint32_t cluster = m_pVolume->clusterSize;
    // A 0x30 index is accepted only with rule 1; other indexed types take the rule as given.
    if (indexedType == 0x30 && rule != 1) return kBuildInvalid;
    // Below a cluster the block must be a power of two and at least a sector; from a cluster up, a
    // whole number of clusters. With 4096-byte clusters and 512-byte sectors: 1024 passes, 3072
    // fails (not a power of two), 8192 passes, 6144 fails (6144 % 4096 = 2048).
    if (blockSize < cluster ? (blockSize & (blockSize - 1)) || blockSize < sectorSize : blockSize % cluster)
        return kBuildInvalid;
    // The root's fields, its index header, and the end entry alone after it.
    constexpr uint32_t h = nf::indexroot::kIndexHeader, entries = nf::index::kHeaderBytes,
                       used = entries + nf::index::kEntryHeader;
    // Zero-initialized, so the only entry is the bare end entry and every unset field is zero.
    uint8_t v[h + used] = {};
    const NtfsIndexRootSetter root{NtfsFieldSpan(v, sizeof v)};
    root.SetIndexedType(indexedType);
    root.SetCollationRule(rule);
    root.SetBlockSize(blockSize);
    // Counted in clusters from a cluster up, else in sectors: 8192 with 4096-byte clusters gives
    // 2, 1024 with 512-byte sectors gives 2.
    root.SetClustersPerBlock(static_cast<uint8_t>(blockSize >= cluster ? blockSize / cluster : blockSize / sectorSize));
    const NtfsIndexHeaderSetter header = SetIndexHeader(v + h);
    header.SetFirstEntry(entries);
    header.SetBytesInUse(used);
    // Allocated equals used, leaving no slack; InsertViewIndexEntry grows both together.
    header.SetBytesAllocated(used);
    const NtfsIndexEntrySetter end{NtfsFieldSpan(v + h + entries, nf::index::kEntryHeader)};
    end.SetLength(nf::index::kEntryHeader);
    end.SetFlags(kEntryLast);
    return InsertResidentAttribute(record, 0x90, name, nameLength, ignoreCase, 0, 0, v, sizeof v, at);
}

int CNtfsFormatter::UpgradeToLargeIndex(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                        bool ignoreCase, uint8_t** out, const NtfsRecordPlace& at) {
    // Only case-sensitive lookup is accepted; ignoreCase is refused with kBuildNoRoom.
    if (ignoreCase) return kBuildNoRoom;
    uint8_t* a = nullptr;
    if (LookupAttribute(record, 0x90, name, nameLength, false, nullptr, 0, &a)) return kBuildNoIndexRoot;
    const NtfsAttribute rootAttribute = NtfsCheckedAttribute(a);
    if (rootAttribute.nonResident || rootAttribute.Flags()) return kBuildInvalid;
    const uint32_t blockSize = NtfsIndexRootView{rootAttribute.Value()}.BlockSize();
    // The update sequence array gets one slot per 512 bytes, so the block size must be a whole
    // multiple of 512.
    if (blockSize < 512 || blockSize % 512) return kBuildInvalid;
    // First bit set: block 0 in use, the one the root's end entry will point to.
    const uint8_t bitmap[8] = {1};
    if (const int code = AddBitmapAttribute(record, name, nameLength, bitmap, sizeof bitmap, at)) return code;
    // Looked up again so a and h point at the root as the record stands after the bitmap was
    // inserted.
    LookupAttribute(record, 0x90, name, nameLength, false, nullptr, 0, &a);
    uint8_t* h = ValueOf(a) + nf::indexroot::kIndexHeader;

    // Owned here until success hands it to *out; each failure path below frees it.
    auto* block = static_cast<uint8_t*>(std::calloc(blockSize, 1));
    if (!block) return kNtfsErrNoMemory;
    std::memcpy(block, "INDX", 4);
    // The block's update sequence array follows its headers; its number starts at 1.
    constexpr uint32_t usaAt = nf::index::kBlockHeaderBytes;
    // One slot for the update number plus one per 512-byte sector: a 4096-byte block needs 9.
    const uint16_t usaCount = static_cast<uint16_t>(blockSize / 512 + 1);
    const NtfsRecordHeaderSetter multiSector{NtfsFieldSpan(block, blockSize)};
    multiSector.SetUsaOffset(usaAt);
    multiSector.SetUsaCount(usaCount);
    multiSector.span.Put16(usaAt, 1);
    // The array's end (usaAt + 2 x usaCount, 18 bytes for 9 slots) is rounded up to 8 and made
    // relative to the index header at kBlockHeader, the base FirstEntry counts from.
    const uint32_t entriesOffset = ((usaAt + 2u * usaCount + 7) & ~7u) - nf::index::kBlockHeader;
    const uint32_t rootFirst = IndexHeader(h).FirstEntry();
    const uint32_t copied = IndexHeader(h).BytesInUse() - rootFirst;
    // Every entry of the root, end entry included, must fit in the block's space after its header;
    // otherwise kBuildFull and nothing in the record has changed beyond the added bitmap.
    if (entriesOffset + copied > blockSize - nf::index::kBlockHeader) {
        std::free(block);
        return kBuildFull;
    }
    std::memcpy(block + nf::index::kBlockHeader + entriesOffset, h + rootFirst, copied);
    const NtfsIndexHeaderSetter blockHeader = SetIndexHeader(block + nf::index::kBlockHeader);
    blockHeader.SetFirstEntry(entriesOffset);
    blockHeader.SetBytesInUse(entriesOffset + copied);
    // Offsets in the index header count from kBlockHeader, so the space it manages is the block
    // size less that header.
    blockHeader.SetBytesAllocated(blockSize - nf::index::kBlockHeader);

    // The root keeps only its end entry, now pointing at block 0.
    uint8_t* e = h + rootFirst;
    const uint8_t* end = h + IndexHeader(h).BytesInUse();
    // Stops at the end entry, at a zero length (which would loop forever) or when no full header
    // is left.
    while (e + nf::index::kEntryHeader <= end && !(IndexEntry(e).Flags() & kEntryLast) && IndexEntry(e).Length())
        e += IndexEntry(e).Length();
    uint8_t last[nf::index::kEntryHeader + 8] = {};  // the end entry and its child's VCN
    std::memcpy(last, e, nf::index::kEntryHeader);
    const NtfsIndexEntrySetter setLast{NtfsFieldSpan(last, sizeof last)};
    setLast.SetFlags(IndexEntry(last).Flags() | kEntrySubNode);
    // A length already at the header plus 8 is kept, so an entry that had a child VCN is not
    // lengthened twice.
    if (IndexEntry(last).Length() < sizeof last) setLast.SetLength(static_cast<uint16_t>(IndexEntry(last).Length() + 8));
    const uint16_t lastLength = IndexEntry(last).Length();
    // The root value shrinks to its own fields, the index header and this one entry; a no-space
    // failure is reported as kBuildFull.
    if (ntfs_resident_attr_value_resize(record, a, nf::indexroot::kIndexHeader + nf::index::kHeaderBytes + lastLength)) {
        std::free(block);
        return g_ntfs_errno == kNtfsErrNoSpace ? static_cast<int>(kBuildFull) : g_ntfs_errno;
    }
    // Taken again from a rather than reusing the pointer from before the resize.
    h = ValueOf(a) + nf::indexroot::kIndexHeader;
    const NtfsIndexHeaderSetter rootHeader = SetIndexHeader(h);
    rootHeader.SetFirstEntry(nf::index::kHeaderBytes);
    rootHeader.SetBytesInUse(nf::index::kHeaderBytes + lastLength);
    rootHeader.SetBytesAllocated(nf::index::kHeaderBytes + lastLength);
    // The root now only points at block 0; lookups must descend through it.
    rootHeader.SetNodeFlags(kLargeIndex);
    std::memcpy(h + nf::index::kHeaderBytes, last, lastLength);
    SetNtfsIndexEntryChildVcn(NtfsFieldSpan(h + nf::index::kHeaderBytes, lastLength), 0);

    // The fixup protects the block for the write AddIndexAllocation makes from it; the post-write
    // fixup restores it, so the caller's copy stays editable for InsertIndexBlockEntry and
    // WriteRootIndexBlock fixes it up again before writing.
    if (ntfs_mst_pre_write_fixup(block, blockSize)) {
        std::free(block);
        return g_ntfs_errno;
    }
    const int code = AddIndexAllocation(record, name, nameLength, block, blockSize, at);
    ntfs_mst_post_write_fixup(block, blockSize);
    if (code) {
        std::free(block);
        return code;
    }
    *out = block;
    return 0;
}

// Finds the first entry that sorts after the new name. Names equal when case is ignored are
// duplicates if either has a nonzero name space; otherwise a case-sensitive compare decides. For
// entries B, d and a new name c: c > B, so on; c < d, so the slot is before d.
int CNtfsFormatter::FindFileNameSlot(uint8_t* e, const uint8_t* end, const uint8_t* key, uint8_t** at) const {
    constexpr uint32_t nameAt = nf::filename::kName;
    const NtfsFileNameView want{plm::ByteView(key, nameAt)};
    const auto* name = reinterpret_cast<const ntfschar*>(key + nameAt);  // raw: the name in place
    for (;;) {
        if (e + nf::index::kEntryHeader > end) return kNtfsErrIo;
        const uint16_t length = IndexEntry(e).Length();
        // The end entry is recognised before its length is checked, so it needs only a full
        // header.
        if (IndexEntry(e).Flags() & kEntryLast) break;
        // Any other entry must hold at least the file-name fields before the name and end inside
        // the index.
        if (length < nf::index::kEntryKey + nameAt || e + length > end) return kNtfsErrIo;
        const uint8_t* k = e + nf::index::kEntryKey;
        const NtfsFileNameView have{plm::ByteView(k, nameAt)};
        const auto* other = reinterpret_cast<const ntfschar*>(k + nameAt);  // raw: the name in place
        int c = ntfs_names_collate(name, want.NameLength(), other, have.NameLength(), true, m_pVolume->upcase,
                                   m_pVolume->upcaseLength);
        if (c == kCollateError) return g_ntfs_errno;
        if (!c) {
            if (want.NameSpace() || have.NameSpace()) return kBuildExists;
            c = ntfs_names_collate(name, want.NameLength(), other, have.NameLength(), false, m_pVolume->upcase,
                                   m_pVolume->upcaseLength);
            if (!c) return kBuildExists;
        }
        if (c < 0) break;
        e += length;
    }
    *at = e;
    return 0;
}

int CNtfsFormatter::InsertIndexBlockEntry(uint8_t* block, uint64_t fileReference, const uint8_t* fileName,
                                          uint32_t length) {
    Beep();
    uint8_t* h = block + nf::index::kBlockHeader;
    const uint32_t used = IndexHeader(h).BytesInUse(), allocated = IndexHeader(h).BytesAllocated();
    // The key plus its header, rounded up to 8: a sum of 90 becomes 96, one of 96 stays 96.
    const uint32_t entryLength = (length + nf::index::kEntryKey + 7) & ~7u;
    uint8_t* at = nullptr;
    // The slot is found before room is checked, so a duplicate is reported as kBuildExists even in
    // a full block.
    if (const int code = FindFileNameSlot(h + IndexHeader(h).FirstEntry(), h + used, fileName, &at)) return code;
    if (used + entryLength > allocated) return kBuildFull;
    // Shifts everything from the slot through the end entry; the preceding room check keeps this
    // inside the allocated bytes.
    std::memmove(at + entryLength, at, static_cast<size_t>(h + used - at));
    std::memset(at, 0, entryLength);
    const NtfsIndexEntrySetter set{NtfsFieldSpan(at, entryLength)};
    set.SetData(fileReference);
    set.SetLength(static_cast<uint16_t>(entryLength));
    set.SetKeyLength(static_cast<uint16_t>(length));
    std::memcpy(at + nf::index::kEntryKey, fileName, length);
    // Only bytes in use grow; the block's allocated size is fixed.
    SetIndexHeader(h).SetBytesInUse(used + entryLength);
    return 0;
}

bool CNtfsFormatter::HasNoResidentData(uint8_t* record) const {
    uint8_t* a = nullptr;
    // True when there is no unnamed 0x80 attribute or when it is non-resident.
    return LookupAttribute(record, 0x80, m_wszUnnamed, 0, false, nullptr, 0, &a) || NtfsCheckedAttribute(a).nonResident;
}

int CNtfsFormatter::AddDirectoryEntry(uint8_t* block, uint64_t parent, uint8_t* record, uint64_t fileReference,
                                      int64_t allocatedSize, int64_t dataSize, uint32_t fileAttributes,
                                      uint16_t packedEaSize, uint32_t reparseTag, const char* name,
                                      uint8_t nameSpace, const NtfsRecordPlace& at) {
    // A zero size, or data that lies resident in the record, takes the data size rounded up to 8:
    // 13 becomes 16.
    if (!allocatedSize || !HasNoResidentData(record)) allocatedSize = (dataSize + 7) & ~int64_t(7);
    uint8_t v[nf::filename::kMostBytes];
    uint32_t length = 0;
    if (const int refused = BuildFileNameValue(record, parent, allocatedSize, dataSize, fileAttributes, packedEaSize,
                                               reparseTag, name, nameSpace, v, &length))
        return refused;
    return LinkFileName(record, v, length, at,
                        [&] { return InsertIndexBlockEntry(block, fileReference, v, length); });
}

int CNtfsFormatter::LinkFileName(uint8_t* record, const uint8_t* value, uint32_t length, const NtfsRecordPlace& at,
                                 const std::function<int()>& addEntry) {
    const uint16_t links = NtfsRecordHeaderOf(record).LinkCount();
    // At 0xFFFF the count would wrap to 0 on the increment.
    if (links == 0xFFFF) return kBuildInvalid;
    const NtfsRecordHeaderSetter set{NtfsFieldSpan(record, nf::record::kHeaderBytes)};
    set.SetLinkCount(static_cast<uint16_t>(links + 1));
    int code = InsertResidentAttribute(record, 0x30, nullptr, 0, false, 0, 1, value, length, at);
    if (!code) code = addEntry();
    // Restores the count whether the attribute insertion or the index entry failed.
    if (code) set.SetLinkCount(links);
    return code;
}

int CNtfsFormatter::AddExtendEntry(uint8_t* extendRecord, uint64_t parent, uint8_t* record, uint64_t fileReference,
                                   int64_t allocatedSize, int64_t dataSize, uint32_t fileAttributes,
                                   uint16_t packedEaSize, uint32_t reparseTag, const char* name, uint8_t nameSpace,
                                   const NtfsRecordPlace& at) {
    // A nonzero packed EA size is refused for $Extend entries.
    if (packedEaSize) return kBuildInvalid;
    uint8_t v[nf::filename::kMostBytes];
    uint32_t length = 0;
    if (const int refused = BuildFileNameValue(record, parent, allocatedSize, dataSize, fileAttributes, 0,
                                               reparseTag, name, nameSpace, v, &length))
        return refused;
    return LinkFileName(record, v, length, at, [&] {
        // Zeroed and sized for the largest value, its entry header and 8 more bytes of rounding.
        uint8_t entry[nf::index::kEntryKey + sizeof v + 8] = {};
        const uint32_t entryLength = (length + nf::index::kEntryKey + 7) & ~7u;
        const NtfsIndexEntrySetter set{NtfsFieldSpan(entry, sizeof entry)};
        set.SetData(fileReference);
        set.SetLength(static_cast<uint16_t>(entryLength));
        set.SetKeyLength(static_cast<uint16_t>(length));
        std::memcpy(entry + nf::index::kEntryKey, v, length);
        // Type 0x30, so InsertViewIndexEntry places it by file-name order through
        // FindFileNameSlot.
        return InsertViewIndexEntry(entry, entryLength, extendRecord, kI30, 4, 0x30);
    });
}

// Raw: each rule compares the keys' bytes or 32-bit words, whatever the index.
int CNtfsFormatter::CollateViewKeys(const uint8_t* k1, const uint8_t* k2, uint32_t l1, uint32_t l2, uint32_t rule) {
    // Rule 16 compares the first word only; 18 the first two words; 19 word by word, then lengths;
    // 17 bytes, then lengths. Keys shorter than a rule needs compare by length. Rule 18 with keys
    // (5, 7) and (5, 9): the first words tie, 7 < 9 gives -1.
    auto cmp = [](uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; };
    const uint32_t n = std::min(l1, l2);
    switch (rule) {
    case 16:
        return n < 4 ? cmp(l1, l2) : cmp(Get<uint32_t>(k1, 0), Get<uint32_t>(k2, 0));
    case 18:
        if (n < 8) return cmp(l1, l2);
        if (const int c = cmp(Get<uint32_t>(k1, 0), Get<uint32_t>(k2, 0))) return c;
        return cmp(Get<uint32_t>(k1, 4), Get<uint32_t>(k2, 4));
    case 19:
        for (uint32_t i = 0; i + 4 <= n; i += 4)
            if (const int c = cmp(Get<uint32_t>(k1, i), Get<uint32_t>(k2, i))) return c;
        return cmp(l1, l2);
    case 17: {
        const int c = n ? std::memcmp(k1, k2, n) : 0;
        return c ? (c < 0 ? -1 : 1) : cmp(l1, l2);
    }
    default:
        // An unknown rule calls every pair equal, so InsertViewIndexEntry refuses any entry into a
        // non-empty index using it as existing.
        return 0;
    }
}

int CNtfsFormatter::InsertViewIndexEntry(const uint8_t* entry, uint32_t entryLength, uint8_t* record,
                                         const ntfschar* name, uint32_t nameLength, uint32_t indexedType) {
    if (indexedType != 0x30 && indexedType != 0) return kBuildInvalid;
    // The whole entry must fit in the record's free bytes before anything is moved; widened to 64
    // bits so the sum cannot overflow.
    if (NtfsRecordHeaderOf(record).BytesInUse() + uint64_t(entryLength) > NtfsRecordHeaderOf(record).BytesAllocated()) return kBuildFull;
    uint8_t* a = nullptr;
    if (LookupAttribute(record, 0x90, name, nameLength, false, nullptr, 0, &a) || NtfsCheckedAttribute(a).nonResident)
        return kBuildExists;
    const NtfsAttribute root = NtfsCheckedAttribute(a);
    const uint32_t rule = NtfsIndexRootView{root.Value()}.CollationRule();
    uint8_t* h = ValueOf(a) + nf::indexroot::kIndexHeader;
    uint8_t* e = h + IndexHeader(h).FirstEntry();
    const uint8_t* end = h + IndexHeader(h).BytesInUse();
    // The index's used bytes must end inside the attribute, else the walk could leave it.
    if (end > a + root.length) return kNtfsErrIo;
    if (indexedType == 0x30) {
        if (const int code = FindFileNameSlot(e, end, entry + nf::index::kEntryKey, &e)) return code;
    } else {
        for (;;) {
            if (e + nf::index::kEntryHeader > end) return kNtfsErrIo;
            const uint16_t length = IndexEntry(e).Length();
            if (IndexEntry(e).Flags() & kEntryLast) break;
            if (length < nf::index::kEntryHeader || e + length > end) return kNtfsErrIo;
            const int c = CollateViewKeys(entry + nf::index::kEntryKey, e + nf::index::kEntryKey,
                                          IndexEntry(entry).KeyLength(), IndexEntry(e).KeyLength(), rule);
            if (!c) return kBuildExists;
            if (c < 0) break;
            e += length;
        }
    }
    // Opens entryLength bytes at the slot's offset in the record, shifting everything after it,
    // before the copy fills them.
    if (const int full = MakeRoomInRecord(record, static_cast<uint32_t>(e - record), entryLength)) return full;
    std::memcpy(e, entry, entryLength);
    // The attribute, its value and the index grow by the entry.
    const NtfsAttributeSetter grow = NtfsCheckedAttributeSetter(a);
    // Attribute length, value length, bytes in use and bytes allocated all grow by the same
    // amount, keeping allocated equal to used as AddIndexRoot left it.
    grow.SetLength(root.length + entryLength);
    grow.SetValueLength(root.ValueLength() + entryLength);
    const NtfsIndexHeaderView index = IndexHeader(h);
    SetIndexHeader(h).SetBytesInUse(index.BytesInUse() + entryLength);
    SetIndexHeader(h).SetBytesAllocated(index.BytesAllocated() + entryLength);
    return 0;
}

// Raw: the $SDS entries (hash, id, offset, length, descriptor) are laid down whole.
void CNtfsFormatter::BuildSecureStream(uint8_t* stream) {
    struct Entry {
        uint32_t offset, id, mask;
    };
    // Each entry is a 20-byte header and a 104-byte descriptor, 124 bytes, the length stored
    // below; the second starts at 128, the first 16-byte boundary after the first.
    for (const Entry& d : {Entry{0, 256, 0x120089}, Entry{128, 257, 0x12019F}}) {
        uint8_t* e = stream + d.offset;
        PutSdsDescriptor(e + 20, d.mask);
        // The hash covers the descriptor alone, the bytes after the 20-byte header.
        Put<uint32_t>(e, 0, SecurityHash(e + 20, 104));
        Put<uint32_t>(e, 4, d.id);
        // Each entry records its own offset in the stream.
        Put<uint64_t>(e, 8, d.offset);
        Put<uint32_t>(e, 16, 124);
    }
    // The stream keeps a copy of every 256 KiB block in the next one.
    std::memcpy(stream + 262144, stream, kSecureEntriesBytes);  // raw: a copy of the first block's entries
}

// Raw: the keys and data of $SDH and $SII are copies of the $SDS entries'
// headers (hash, id, offset, length), laid down whole.
int CNtfsFormatter::IndexSecurityDescriptors(const uint8_t* stream, uint32_t used, uint8_t* secureRecord) {
    constexpr uint32_t key = nf::index::kEntryKey;
    // Walks the entries at 16-byte steps: with used 252, o is 0, then 128 (124 rounded up), whose
    // entry ends at exactly 252, then 256, where the loop ends. A zero or overrunning length stops
    // it early.
    for (uint32_t o = 0; o + 20 <= used;) {
        const uint32_t length = Get<uint32_t>(stream, o + 16);
        if (!length || o + length > used) break;
        uint8_t sdh[48], sii[40];
        // $SDH entry: 8-byte key (hash and id), data at 24 a copy of the $SDS header.
        PutViewEntry(sdh, 48, 8, 24, 20);
        std::memcpy(sdh + key, stream + o, 8);
        std::memcpy(sdh + 24, stream + o, 20);  // raw: the $SDS entry's header as the data
        Put<uint16_t>(sdh, 44, u'I');
        Put<uint16_t>(sdh, 46, u'I');
        // $SII entry: 4-byte key (the id), same header as data at 20.
        PutViewEntry(sii, 40, 4, 20, 20);
        std::memcpy(sii + key, stream + o + 4, 4);  // raw: the $SDS entry's id as the key
        std::memcpy(sii + 20, stream + o, 20);      // raw: the $SDS entry's header as the data
        if (const int code = InsertViewIndexEntry(sdh, 48, secureRecord, kSdh, 4, 0)) return code;
        if (const int code = InsertViewIndexEntry(sii, 40, secureRecord, kSii, 4, 0)) return code;
        o += (length + 15) & ~15u;
    }
    return 0;
}

// Raw: the quota entries' data is laid down whole.
int CNtfsFormatter::AddQuotaDefaults(uint8_t* quotaRecord) {
    uint8_t q[88];
    // Two $Q entries keyed by owner id 1 and 256; the entry for 256 carries a 16-byte SID at 68,
    // making it 88 bytes instead of 72.
    for (const uint32_t owner : {1u, 256u}) {
        const uint16_t length = owner == 1 ? 72 : 88;
        PutViewEntry(q, length, 4, 20, owner == 1 ? 48 : 64);
        Put<uint32_t>(q, 16, owner);
        Put<uint32_t>(q, 20, 2);
        Put<uint32_t>(q, 24, 1);
        Put<int64_t>(q, 36, CurrentNtfsTime());
        Put<int64_t>(q, 44, -1);
        Put<int64_t>(q, 52, -1);
        if (owner == 256) PutSid(q + 68, 32, 544);
        if (const int code = InsertViewIndexEntry(q, length, quotaRecord, kQ, 2, 0)) return code;
    }
    uint8_t o[40];
    // The $O entry's key is the SID; its data at 32 is owner id 256, tying that SID to the second
    // $Q entry.
    PutViewEntry(o, 40, 16, 32, 4);
    PutSid(o + 16, 32, 544);
    Put<uint32_t>(o, 32, 256);
    Put<uint32_t>(o, 36, 32);
    return InsertViewIndexEntry(o, 40, quotaRecord, kO, 2, 0);
}

int CNtfsFormatter::AddObjectIdEntry(uint8_t* record, const uint8_t* objectId, uint64_t fileReference) {
    if (!record || !objectId) return -kBuildInvalid;
    // Key: the identifier; data: the file's reference and the three
    // 16-byte identifiers a distributed link tracker would fill (zeros).
    uint8_t o[88];
    // Key of 16 bytes at the entry key; data of 56 bytes at 32: the 8-byte reference and 48 zero
    // bytes.
    PutViewEntry(o, 88, 16, 32, 56);
    std::memcpy(o + nf::index::kEntryKey, objectId, 16);
    Put<uint64_t>(o, 32, fileReference);
    const int code = InsertViewIndexEntry(o, 88, record, kO, 2, 0);
    // Positive refusals become negative; negated error numbers pass through unchanged.
    return code > 0 ? -code : code;
}

int CNtfsFormatter::WriteRootIndexBlock(uint8_t* block, uint8_t* rootRecord, const ntfschar* name,
                                        uint32_t nameLength, int64_t partitionOffset) {
    uint8_t* a = nullptr;
    // Returns 1 only when the whole block is written; a missing block, a missing or resident
    // attribute, a failed runlist or fixup, or a short write all give 0.
    if (!block || LookupAttribute(rootRecord, 0xA0, name, nameLength, false, nullptr, 0, &a) ||
        !NtfsCheckedAttribute(a).nonResident)
        return 0;
    runlist_element* rl = ntfs_decompress_mapping_pairs(m_pVolume, a, nullptr);
    if (!rl) return 0;
    // The inverse of UpgradeToLargeIndex, which stored the block size less kBlockHeader as bytes
    // allocated.
    const uint32_t blockSize = IndexHeader(block + nf::index::kBlockHeader).BytesAllocated() + nf::index::kBlockHeader;
    int ok = 0;
    if (static_cast<int64_t>(NtfsCheckedAttribute(a).InitializedSize()) > 9 && !ntfs_mst_pre_write_fixup(block, blockSize))
        ok = WriteThroughRunlist(m_pVolume->device, rl, block, blockSize, nullptr, kWriteData, partitionOffset) ==
             blockSize;
    // The runlist is freed on every path that decoded it.
    std::free(rl);
    return ok;
}
