// The formatter's MFT records and attribute builders. Records live in
// m_pMftBuffer; every insertion writes the whole record to its place on the
// device at once (the final, protected copy is written at the end of the
// format). An insertion checks everything, and writes a non-resident value,
// before it opens room: a refusal leaves the record as it was.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"

namespace {

using ntfsfmt::Put;
using ntfsfmt::PutSid;
namespace nf = ntfsfield;

// Type value that marks the end of a record's attribute list; LookupAttribute stops its walk when
// it meets it.
constexpr uint32_t kEnd = 0xFFFFFFFF;

// The formatter's records are its own, each of the volume's record size.
NtfsRecordHeader RecordHeader(const uint8_t* record) { return NtfsRecordHeaderOf(record); }
// The setter covers only the header bytes (nf::record::kHeaderBytes), so header writes cannot
// reach the attributes that follow.
NtfsRecordHeaderSetter SetRecordHeader(uint8_t* record) {
    return {NtfsFieldSpan(record, nf::record::kHeaderBytes)};
}

// Bytes kept for a UTF-16 name, rounded up to a multiple of 8 so the value or mapping pairs after
// it stay 8-aligned: 4 units take 8 bytes, 5 units (10 bytes) take 16, and no name takes 0.
uint32_t NameArea(uint32_t nameLength) { return (nameLength * 2 + 7) & ~7u; }

// A non-null name of length 0 also counts as unnamed, as does the formatter's own m_wszUnnamed
// marker.
bool Unnamed(const ntfschar* name, uint32_t nameLength, const ntfschar* unnamed) {
    return !name || name == unnamed || !nameLength;
}

// An access-allowed entry; its size. Raw: the security structures are laid
// down whole, never read back here.
uint32_t PutAce(uint8_t* p, uint8_t flags, uint32_t mask, uint32_t first, uint32_t second = 0) {
    p[0] = 0;      // raw: the entry's type, access allowed
    p[1] = flags;  // raw: the entry's inheritance flags
    Put<uint32_t>(p, 4, mask);
    // The entry's size is known only once the SID is laid down, because PutSid returns the bytes
    // it wrote, so the size at offset 2 is filled in last.
    const uint16_t size = static_cast<uint16_t>(8 + PutSid(p + 8, first, second));
    Put<uint16_t>(p, 2, size);
    return size;
}

// A self-relative descriptor's header and its DACL's (laid down whole, raw).
void PutDescriptorHeader(uint8_t* p, uint32_t owner, uint32_t group, uint16_t daclSize, uint16_t aces) {
    p[0] = 1;  // raw: the descriptor's revision
    // Self-relative with a DACL present: without these two bits a reader
    // takes the offsets for pointers and ignores the DACL.
    Put<uint16_t>(p, 2, 0x8004);
    Put<uint32_t>(p, 4, owner);
    Put<uint32_t>(p, 8, group);
    // No SACL, so its offset is 0. The DACL starts right after the 20-byte descriptor header, at
    // offset 20.
    Put<uint32_t>(p, 12, 0);
    Put<uint32_t>(p, 16, 20);
    // DACL header: revision at 20, size at 22, entry count at 24. Its 8 bytes end at 28, which is
    // where both builders start their entries.
    p[20] = 2;  // raw: the DACL's revision
    Put<uint16_t>(p, 22, daclSize);
    Put<uint16_t>(p, 24, aces);
}

} // namespace

// Bundles what WriteRecord needs to find the record on the device: the MFT's first cluster, the
// record number, the cluster and record sizes, and the partition's offset.
NtfsRecordPlace CNtfsFormatter::Place(int64_t recordNumber, int64_t partitionOffset) const {
    return {m_qwMftLcn, recordNumber, m_pVolume->clusterSize, m_pVolume->mftRecordSize, partitionOffset};
}

// Byte offset is partitionOffset + mftLcn × clusterSize + recordNumber × recordSize. For example,
// MFT at cluster 4 with 4096-byte clusters, 1024-byte records and record 3 gives 16384 + 3072 =
// 19456. The caller gets no error back; only m_bWriteFailed records it.
void CNtfsFormatter::WriteRecord(const uint8_t* record, const NtfsRecordPlace& at) {
    // The final write of every record replaces this copy, but a failure
    // here still fails the format: the disk did not take what it was given.
    if (WriteAtOffset(m_pVolume->device, record, at.recordSize,
                      at.partitionOffset + at.mftLcn * at.clusterSize + at.recordNumber * at.recordSize) !=
        at.recordSize)
        m_bWriteFailed = true;
}

// Opens a zeroed gap of count bytes at position by shifting everything from position up to
// BytesInUse, then grows BytesInUse. For example, used 400 with a gap of 72 at 56 moves 344 bytes
// to offset 128. The sum is taken in 64 bits so a huge count cannot wrap past the check, and a
// refusal leaves the record untouched.
int CNtfsFormatter::MakeRoomInRecord(uint8_t* record, uint32_t position, uint32_t count) {
    const uint32_t used = RecordHeader(record).BytesInUse(), allocated = RecordHeader(record).BytesAllocated();
    if (position > used || used + uint64_t(count) > allocated) return kBuildFull;
    std::memmove(record + position + count, record + position, used - position);
    std::memset(record + position, 0, count);
    SetRecordHeader(record).SetBytesInUse(used + count);
    return 0;
}

// Returns -1, 0 or 1, or kCollateError. Characters outside the upcase table compare as themselves.
int CNtfsFormatter::ntfs_names_collate(const ntfschar* name1, uint32_t length1, const ntfschar* name2,
                                       uint32_t length2, bool ignoreCase, const ntfschar* upcase,
                                       uint32_t upcaseLength) const {
    // A missing name or table is the caller's error, not a reason to end the
    // process: the search that asked fails instead.
    if ((!name1 && length1) || (!name2 && length2) || !upcase || !upcaseLength) {
        EngineLog("ntfs_names_collate received NULL pointer!\n");
        g_ntfs_errno = kNtfsErrInvalid;
        return kCollateError;
    }
    auto up = [&](ntfschar c) { return c < upcaseLength ? upcase[c] : c; };
    const uint32_t n = std::min(length1, length2);
    uint32_t i = 0;
    // Case-sensitive: the identical prefix is skipped first. Those characters upcase equal anyway,
    // so the upcased comparison below can start at the first exact difference.
    if (!ignoreCase)
        while (i < n && name1[i] == name2[i]) ++i;
    for (uint32_t j = i; j < n; ++j) {
        const ntfschar a = up(name1[j]), b = up(name2[j]);
        if (a != b) return a < b ? -1 : 1;
    }
    // A name that matches the other's start, ignoring case, sorts first.
    if (length1 != length2) return length1 < length2 ? -1 : 1;
    // Names equal ignoring case are told apart by their first exact difference. For "Ab" against
    // "AB", i stops at 1 and 'b' (0x62) > 'B' (0x42), so the result is 1. With ignoreCase the
    // result is 0.
    if (ignoreCase || i == n) return 0;
    return name1[i] < name2[i] ? -1 : 1;
}

// Walks the attributes in record order and returns 0 with *found at the match. On -1 with
// kNtfsErrNotFound, *found is left at the first attribute that sorts after the key (or at the end
// marker), which is where a new attribute belongs. The key is ordered by type, then name (unnamed
// before named, case-insensitive then case-sensitive), then resident value bytes.
int CNtfsFormatter::LookupAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                    bool ignoreCase, const uint8_t* value, uint32_t valueLength,
                                    uint8_t** found) const {
    if (!record || !found) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const uint32_t allocated = RecordHeader(record).BytesAllocated();
    const ntfschar* upcase = m_pVolume ? m_pVolume->upcase : nullptr;
    const uint32_t upcaseLength = m_pVolume ? m_pVolume->upcaseLength : 0;
    for (uint32_t o = RecordHeader(record).FirstAttribute();;) {
        // Eight bytes are needed to read the type and length.
        if (o + 8 > allocated) break;
        uint8_t* const at = record + o;
        *found = at;
        // The attribute's type and length lie inside the record; the rest
        // is read once its length is known to fit.
        const NtfsAttribute head = NtfsAttributeAt(plm::ByteView(record, allocated).From(o));
        const uint32_t t = head.type;
        // Types are kept ascending, so a larger type or the end marker means no match can follow.
        if (t == kEnd || (type && t > type)) {
            g_ntfs_errno = kNtfsErrNotFound;
            return -1;
        }
        const uint32_t length = head.length;
        // A zero length would never advance, and a length shorter than the common header or
        // reaching past the record is corrupt. Both go to the corruption error below.
        if (!length || length < nf::attr::kCommonHeader || o + uint64_t(length) > allocated) break;
        // The offset is advanced before any match test, so each continue below moves to the next
        // attribute.
        o += length;
        if (type && t != type) continue;
        // Type 0 accepts whatever attribute comes first.
        if (!type) return 0;
        const NtfsAttribute a = NtfsCheckedAttribute(at);
        const uint32_t aNameLength = a.nameLength;
        const uint16_t aNameOffset = a.NameOffset();
        if (aNameOffset + aNameLength * 2u > length) break;
        const auto* aName = reinterpret_cast<const ntfschar*>(at + aNameOffset);  // raw: the name in place
        // An unnamed key sorts before every named attribute of its type. Reaching a named one
        // therefore ends the search.
        if (Unnamed(name, nameLength, m_wszUnnamed)) {
            if (aNameLength) {
                g_ntfs_errno = kNtfsErrNotFound;
                return -1;
            }
        } else if (!ntfs_names_are_equal(name, nameLength, aName, aNameLength, ignoreCase, upcase, upcaseLength)) {
            // Differing names are ordered ignoring case, with ties broken case-sensitively. A key
            // that sorts first ends the search, and a key that sorts later keeps walking.
            int c = ntfs_names_collate(name, nameLength, aName, aNameLength, true, upcase, upcaseLength);
            if (!c) c = ntfs_names_collate(name, nameLength, aName, aNameLength, false, upcase, upcaseLength);
            if (c == kCollateError) return -1;
            if (c < 0) {
                g_ntfs_errno = kNtfsErrNotFound;
                return -1;
            }
            if (c > 0) continue;
        }
        // Without a value, the type and name match is the answer.
        if (!value) return 0;
        if (a.nonResident) continue;  // values are compared only when resident
        const uint32_t aValueLength = a.ValueLength();
        const uint16_t aValueOffset = a.ValueOffset();
        if (aValueOffset + uint64_t(aValueLength) > length) break;
        // Values compare byte-wise over the shared length, with the shorter one first on a tie.
        // Key "ab" against stored "abc" stops here as not found, so the new attribute goes before
        // it; key "abd" keeps walking.
        const int c = std::memcmp(value, at + aValueOffset, std::min(valueLength, aValueLength));
        if (!c && valueLength == aValueLength) return 0;
        if (c < 0 || (!c && valueLength < aValueLength)) {
            g_ntfs_errno = kNtfsErrNotFound;
            return -1;
        }
    }
    // Reached only through a break, that is, a layout that does not fit inside the record.
    EngineLog("File is corrupt. Please click MENU 'Partition - Check file system' to fix the problem and try again.");
    g_ntfs_errno = kNtfsErrIo;
    return -1;
}

// Returns 0 only when the attribute is absent, leaving *at at its sorted insertion point. It
// returns kBuildExists if the attribute is present, or the lookup's error otherwise. Names over
// 255 units are refused because the header stores the length in one byte.
int CNtfsFormatter::CheckNewAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                      bool ignoreCase, const void* value, uint32_t valueLength,
                                      uint8_t** at) const {
    if (ignoreCase) return kBuildNoRoom;
    if (nameLength > 255) return kBuildNameTooLong;
    // An unnamed request is passed as m_wszUnnamed, so the lookup takes its unnamed branch.
    if (!LookupAttribute(record, type, Unnamed(name, nameLength, m_wszUnnamed) ? m_wszUnnamed : name, nameLength,
                         false, static_cast<const uint8_t*>(value), valueLength, at))
        return kBuildExists;
    return g_ntfs_errno == kNtfsErrNotFound ? 0 : g_ntfs_errno;
}

int CNtfsFormatter::InsertResidentAttribute(uint8_t* record, uint32_t type, const ntfschar* name,
                                            uint32_t nameLength, bool ignoreCase, uint16_t flags,
                                            uint8_t residentFlags, const void* value, uint32_t valueLength,
                                            const NtfsRecordPlace& at) {
    // Zero here also makes the header's name length 0 and the name area empty.
    if (Unnamed(name, nameLength, m_wszUnnamed)) nameLength = 0;
    uint8_t* a = nullptr;
    // Only file names may repeat a type and name (one per link); any other
    // attribute is present once, whatever its value.
    const bool byValue = type == 0x30;
    if (const int refused = CheckNewAttribute(record, type, name, nameLength, ignoreCase, byValue ? value : nullptr,
                                              byValue ? valueLength : 0, &a))
        return refused;
    constexpr uint32_t header = nf::attr::kResidentHeader;
    const uint32_t area = NameArea(nameLength);
    // Whole attribute rounded up to 8 bytes. For example, if the header, name area and value add
    // up to 97, the length is 104; the padding stays zero from MakeRoomInRecord's memset.
    const uint32_t length = (header + area + valueLength + 7) & ~7u;
    // The gap opens at the sorted insertion point found by CheckNewAttribute.
    if (MakeRoomInRecord(record, static_cast<uint32_t>(a - record), length)) return kBuildNoRoom;
    const NtfsAttributeSetter set{NtfsFieldSpan(a, length)};
    set.SetType(type);
    set.SetLength(length);
    set.SetNameLength(static_cast<uint8_t>(nameLength));
    // Type 0x40, the one AddObjectId inserts, gets name offset 0; every other type points past the
    // header.
    set.SetNameOffset(type == 0x40 ? 0 : header);
    set.SetFlags(flags);
    // Each attribute takes the record's next instance number, and the counter then advances by
    // one.
    const uint16_t instance = RecordHeader(record).NextInstance();
    set.SetInstance(instance);
    SetRecordHeader(record).SetNextInstance(static_cast<uint16_t>(instance + 1));
    set.SetValueLength(valueLength);
    set.SetValueOffset(static_cast<uint16_t>(header + area));
    set.SetResidentFlags(residentFlags);
    if (nameLength) std::memcpy(a + header, name, nameLength * 2);
    if (valueLength) std::memcpy(a + header + area, value, valueLength);
    // The whole record goes to its place at once; a write failure only sets m_bWriteFailed.
    WriteRecord(record, at);
    return 0;
}

// Order matters: the position is checked, clusters are allocated, the runs are counted, the
// mapping pairs sized, the room checked and the value written, all before the record is touched.
// On any failure the clusters it allocated are released and the record stays as it was.
int CNtfsFormatter::InsertNonResident(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                      bool ignoreCase, uint16_t flags, const runlist_element* given,
                                      bool allocate, const void* value, int64_t valueLength, int mode,
                                      const NtfsRecordPlace& at) {
    if (Unnamed(name, nameLength, m_wszUnnamed)) nameLength = 0;
    uint8_t* a = nullptr;
    if (const int refused = CheckNewAttribute(record, type, name, nameLength, ignoreCase, nullptr, 0, &a))
        return refused;
    // Flags with any bit in the low byte or in 0xC000 are refused.
    if ((flags & 0xFF) || (flags & 0xC000)) return kBuildNoRoom;
    if (valueLength < 0) return kBuildInvalid;
    const int64_t cluster = m_pVolume->clusterSize;
    runlist_element* owned = nullptr;
    const runlist_element* rl = given;
    if (allocate && valueLength) {
        // Clusters are rounded up: 10000 bytes with 4096-byte clusters take 3.
        rl = owned = AllocateClusters((valueLength + cluster - 1) / cluster);
        if (!rl) return kNtfsErrNoSpace;
    }
    int64_t clusters = 0;
    // The runlist ends at its first zero-length element; a null runlist counts 0 clusters.
    for (const runlist_element* r = rl; r && r->length; ++r) clusters += r->length;
    // The runs must cover the value. For example, two 4096-byte clusters (8192) cannot hold 10000
    // bytes.
    if (clusters * cluster < valueLength) return kBuildInvalid;
    // The mapping pairs always end in a 0 byte, even with no runs.
    int64_t pairs = valueLength && rl ? ntfs_get_size_for_mapping_pairs(m_pVolume, rl, 0) : 1;
    constexpr uint32_t header = nf::attr::kNonResidentHeader;
    const uint32_t area = NameArea(nameLength);
    // A negative size is clamped so the length can be computed; the failure itself is reported by
    // the next line.
    const uint32_t length = static_cast<uint32_t>((header + area + std::max<int64_t>(pairs, 0) + 7) & ~int64_t(7));
    const uint32_t used = RecordHeader(record).BytesInUse(), allocated = RecordHeader(record).BytesAllocated();
    // Room is checked here, before the value is written, because MakeRoomInRecord below runs only
    // after the device has been written.
    int result = pairs < 0 ? g_ntfs_errno : used + uint64_t(length) > allocated ? kBuildNoRoom : 0;
    int64_t initialized = 0;
    if (!result && valueLength) {
        const int64_t written = WriteThroughRunlist(m_pVolume->device, rl, value, valueLength, &initialized, mode,
                                                    at.partitionOffset);
        // The writer may report the value length or the length rounded up to 512-byte sectors:
        // 1000 bytes is accepted as 1000 or 1024.
        if (written != (valueLength + 511) / 512 * 512 && written != valueLength) result = kNtfsErrIo;
    }
    if (result) {
        // Clusters taken by this call are released and the runlist array freed. A given runlist is
        // left to its owner.
        if (owned) {
            ReleaseRunlist(owned);
            std::free(owned);
        }
        return result;
    }
    MakeRoomInRecord(record, static_cast<uint32_t>(a - record), length);
    const NtfsAttributeSetter set{NtfsFieldSpan(a, length)};
    set.SetType(type);
    set.SetLength(length);
    set.SetNonResident(true);
    set.SetNameLength(static_cast<uint8_t>(nameLength));
    set.SetNameOffset(header);
    set.SetFlags(flags);
    const uint16_t instance = RecordHeader(record).NextInstance();
    set.SetInstance(instance);
    SetRecordHeader(record).SetNextInstance(static_cast<uint16_t>(instance + 1));
    // Highest VCN is the last cluster's index: 3 clusters give 2. An empty value gives -1.
    set.SetHighestVcn(valueLength ? clusters - 1 : -1);
    set.SetMappingPairsOffset(static_cast<uint16_t>(header + area));
    // When allocating, the size is the value rounded to whole clusters (10000 → 12288). A given
    // runlist counts all of its clusters.
    set.SetAllocatedSize(allocate ? (valueLength + cluster - 1) / cluster * cluster : clusters * cluster);
    set.SetDataSize(valueLength);
    // The writer counts whole sectors; the initialized size never passes
    // the data size.
    set.SetInitializedSize(allocate ? valueLength : std::min(initialized, valueLength));
    if (nameLength) std::memcpy(a + header, name, nameLength * 2);
    // Mapping pairs fill the space after the name area. A build failure is returned as
    // g_ntfs_errno after the record has been written.
    if (valueLength && rl &&
        ntfs_mapping_pairs_build(m_pVolume, a + header + area, static_cast<int>(length - header - area), rl, 0,
                                 nullptr)) {
        result = g_ntfs_errno;
    }
    // On success only the array is freed; the clusters stay in use, described by the mapping
    // pairs. std::free on null does nothing.
    std::free(owned);
    WriteRecord(record, at);
    return result;
}

// Fresh clusters are allocated for the value; no runlist is passed in.
int CNtfsFormatter::InsertAllocatedAttribute(uint8_t* record, uint32_t type, const ntfschar* name,
                                             uint32_t nameLength, bool ignoreCase, uint16_t flags, const void* value,
                                             int64_t valueLength, int mode, const NtfsRecordPlace& at) {
    return InsertNonResident(record, type, name, nameLength, ignoreCase, flags, nullptr, true, value, valueLength,
                             mode, at);
}

int CNtfsFormatter::InsertRunlistAttribute(uint8_t* record, uint32_t type, const ntfschar* name,
                                           uint32_t nameLength, bool ignoreCase, uint16_t flags,
                                           const runlist_element* rl, const void* value, int64_t valueLength,
                                           const NtfsRecordPlace& at) {
    // Only type 0x80 in record kNtfsLogFileRecord is written in kWriteLogFile mode; everything
    // else uses kWriteData.
    const int mode = type == 0x80 && RecordHeader(record).Number() == kNtfsLogFileRecord ? kWriteLogFile : kWriteData;
    return InsertNonResident(record, type, name, nameLength, ignoreCase, flags, rl, false, value, valueLength, mode,
                             at);
}

// All four times are set to the same current time. A nonzero securityId stores the longer
// version-3 value; zero stores only the version-1 prefix of the same buffer.
int CNtfsFormatter::AddStandardInformation(uint8_t* record, uint32_t fileAttributes, uint32_t securityId,
                                           const NtfsRecordPlace& at) {
    uint8_t v[nf::stdinfo::kVersion3Bytes] = {};
    const int64_t now = CurrentNtfsTime();
    const NtfsStandardInformationSetter set{NtfsFieldSpan(v, sizeof v)};
    set.SetTimes(now, now, now, now);
    set.SetFileAttributeBits(fileAttributes);
    set.SetSecurityId(securityId);
    return InsertResidentAttribute(record, 0x10, nullptr, 0, false, 0, 0, v,
                                   securityId ? nf::stdinfo::kVersion3Bytes : nf::stdinfo::kVersion1Bytes, at);
}

// Needs the record's unnamed 0x10 attribute, whose four times it copies, so AddStandardInformation
// must run first. v must hold nf::filename::kName plus two bytes per UTF-16 unit; *length receives
// that count.
int CNtfsFormatter::BuildFileNameValue(uint8_t* record, uint64_t parent, int64_t allocatedSize, int64_t dataSize,
                                       uint32_t fileAttributes, uint16_t packedEaSize, uint32_t reparseTag,
                                       const char* name, uint8_t nameSpace, uint8_t* v, uint32_t* length) const {
    uint8_t* si = nullptr;
    if (LookupAttribute(record, 0x10, m_wszUnnamed, 0, false, nullptr, 0, &si)) return g_ntfs_errno;
    // Packed EA size and reparse tag share one field (see SetReparseTag below), so both being set
    // is refused.
    if (packedEaSize && reparseTag) return kBuildInvalid;
    int units = 0;
    ntfschar* uname = ntfs_str2ucs(name, &units);
    if (!uname) return g_ntfs_errno == kNtfsErrTooLong ? kBuildNameTooLong : kBuildInvalid;
    // An empty converted name is refused, and the converted buffer is freed first.
    if (!units) {
        ntfs_ucsfree(uname);
        return kBuildInvalid;
    }
    const uint32_t bytes = nf::filename::kName + 2 * uint32_t(units);
    std::memset(v, 0, bytes);
    const NtfsFileNameSetter set{NtfsFieldSpan(v, bytes)};
    set.SetParentReference(parent);
    // The four times of $STANDARD_INFORMATION.
    const NtfsStandardInformationView times{NtfsCheckedAttribute(si).Value()};
    set.SetTimes(static_cast<int64_t>(times.CreationTime()), static_cast<int64_t>(times.DataChangeTime()),
                 static_cast<int64_t>(times.MftChangeTime()), static_cast<int64_t>(times.AccessTime()));
    set.SetAllocatedSize(allocatedSize);
    set.SetDataSize(dataSize);
    set.SetFileAttributeBits(fileAttributes);
    set.SetReparseTag(packedEaSize ? packedEaSize : reparseTag);
    set.SetNameLength(static_cast<uint8_t>(units));
    set.SetNameSpace(nameSpace);
    std::memcpy(v + nf::filename::kName, uname, 2 * size_t(units));
    ntfs_ucsfree(uname);
    *length = bytes;
    return 0;
}

// Inserted as a resident 0x30 value with resident flags 1. Because 0x30 is compared by value, a
// second name differing in any byte is accepted.
int CNtfsFormatter::AddFileName(uint8_t* record, uint64_t parent, int64_t allocatedSize, int64_t dataSize,
                                uint32_t fileAttributes, uint16_t packedEaSize, uint32_t reparseTag,
                                const char* name, uint8_t nameSpace, const NtfsRecordPlace& at) {
    uint8_t v[nf::filename::kMostBytes];
    uint32_t length = 0;
    if (const int refused = BuildFileNameValue(record, parent, allocatedSize, dataSize, fileAttributes, packedEaSize,
                                               reparseTag, name, nameSpace, v, &length))
        return refused;
    return InsertResidentAttribute(record, 0x30, nullptr, 0, false, 0, 1, v, length, at);
}

int CNtfsFormatter::AddData(uint8_t* record, const ntfschar* name, uint32_t nameLength, const void* value,
                            int64_t length, const NtfsRecordPlace& at) {
    const uint32_t used = RecordHeader(record).BytesInUse(), allocated = RecordHeader(record).BytesAllocated();
    // Records over 511 bytes keep a 512-byte reserve: with 1024 allocated, a resident value must
    // fit, with its header, below 512. The check leaves out the name area and 8-byte rounding.
    const int64_t room = allocated > 511 ? allocated - 512 : allocated;
    if (used + nf::attr::kResidentHeader + length <= room)
        return InsertResidentAttribute(record, 0x80, name, nameLength, false, 0, 0, value,
                                       static_cast<uint32_t>(length), at);
    return InsertAllocatedAttribute(record, 0x80, name, nameLength, false, 0, value, length, kWriteData, at);
}

int CNtfsFormatter::AddSecurityDescriptor(uint8_t* record, const void* descriptor, uint32_t length,
                                          const NtfsRecordPlace& at) {
    // Unlike AddData, this uses the whole allocated size with no reserve; a descriptor that does
    // not fit goes to fresh clusters.
    if (RecordHeader(record).BytesInUse() + uint64_t(length) + nf::attr::kResidentHeader <= RecordHeader(record).BytesAllocated())
        return InsertResidentAttribute(record, 0x50, nullptr, 0, false, 0, 0, descriptor, length, at);
    return InsertAllocatedAttribute(record, 0x50, nullptr, 0, false, 0, descriptor, length, kWriteData, at);
}

int CNtfsFormatter::AddBitmapAttribute(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                       const void* value, uint32_t length, const NtfsRecordPlace& at) {
    // Same rule as AddSecurityDescriptor, for a type 0xB0 value that may be named.
    if (RecordHeader(record).BytesInUse() + uint64_t(length) + nf::attr::kResidentHeader <= RecordHeader(record).BytesAllocated())
        return InsertResidentAttribute(record, 0xB0, name, nameLength, false, 0, 0, value, length, at);
    return InsertAllocatedAttribute(record, 0xB0, name, nameLength, false, 0, value, length, kWriteData, at);
}

int CNtfsFormatter::AddIndexAllocation(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                       const void* value, int64_t length, const NtfsRecordPlace& at) {
    // Always non-resident, on freshly allocated clusters.
    return InsertAllocatedAttribute(record, 0xA0, name, nameLength, false, 0, value, length, kWriteData, at);
}

int CNtfsFormatter::AddDataWithRunlist(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                       const runlist_element* rl, const void* value, int64_t length,
                                       const NtfsRecordPlace& at) {
    // The value is written through the caller's runs, and no clusters are allocated.
    return InsertRunlistAttribute(record, 0x80, name, nameLength, false, 0, rl, value, length, at);
}

int CNtfsFormatter::AddBitmapWithRunlist(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                         const runlist_element* rl, const void* value, int64_t length,
                                         const NtfsRecordPlace& at) {
    return InsertRunlistAttribute(record, 0xB0, name, nameLength, false, 0, rl, value, length, at);
}

int CNtfsFormatter::AddVolumeInformation(uint8_t* record, uint16_t flags, uint8_t major, uint8_t minor,
                                         const NtfsRecordPlace& at) {
    uint8_t v[nf::volinfo::kBytes] = {};
    const NtfsVolumeInformationSetter set{NtfsFieldSpan(v, sizeof v)};
    set.SetMajorVersion(major);
    set.SetMinorVersion(minor);
    // Only the bits in 0xC03F are kept: 0xFFFF is stored as 0xC03F.
    set.SetFlags(static_cast<uint16_t>(flags & 0xC03F));
    return InsertResidentAttribute(record, 0x70, nullptr, 0, false, 0, 0, v, sizeof v, at);
}

int CNtfsFormatter::AddVolumeName(uint8_t* record, const char* label, uint32_t labelLength,
                                  const NtfsRecordPlace& at) {
    // A null or empty label stores an empty 0x60 value. labelLength is tested only for zero; the
    // conversion reads the label itself.
    if (!label || !labelLength || !*label)
        return InsertResidentAttribute(record, 0x60, nullptr, 0, false, 0, 0, nullptr, 0, at);
    ntfschar* name = nullptr;
    const int units = ntfs_mbstoucs(label, &name, 0);
    if (units < 0) return g_ntfs_errno;
    const int result =
        InsertResidentAttribute(record, 0x60, nullptr, 0, false, 0, 0, name, 2 * static_cast<uint32_t>(units), at);
    ntfs_ucsfree(name);
    return result;
}

int CNtfsFormatter::AddObjectId(uint8_t* record, const uint8_t* objectId, const NtfsRecordPlace& at) {
    // Fixed 16-byte value; a second 0x40 in the same record is refused as existing.
    return InsertResidentAttribute(record, 0x40, nullptr, 0, false, 0, 0, objectId, 16, at);
}

const uint8_t* CNtfsFormatter::BuildSystemSecurityDescriptor(int64_t recordNumber) {
    if (recordNumber < 0) return nullptr;
    // Built into the member buffer, so each call overwrites what the previous returned pointer
    // shows.
    uint8_t* p = m_systemDescriptor;
    std::memset(p, 0, kSystemDescriptorBytes);
    // The DACL spans 20 to 71 (20 + 52), so the owner SID goes at 72 and the group SID at 84. The
    // two entries written from 28 must end by 72.
    PutDescriptorHeader(p, 72, 84, 52, 2);
    // Records 4 and 7 get mask 0x120089; every other record gets 0x12019F.
    const uint32_t mask = recordNumber == 4 || recordNumber == 7 ? 0x120089 : 0x12019F;
    uint32_t at = 28;
    at += PutAce(p + at, 0, mask, 18);
    at += PutAce(p + at, 0, mask, 32, 544);
    at += PutSid(p + at, 18);
    PutSid(p + at, 32, 544);
    return p;
}

const uint8_t* CNtfsFormatter::BuildRootSecurityDescriptor() {
    uint8_t* p = m_rootDescriptor;
    std::memset(p, 0, kRootDescriptorBytes);
    // A 4096-byte DACL at 20 ends at 4116, where the owner SID goes, and the group SID follows at
    // 4128.
    PutDescriptorHeader(p, 4116, 4128, 4096, 8);
    struct Ace {
        uint8_t flags;
        uint32_t mask, first, second;
    };
    static const Ace aces[] = {{0, 0x1F01FF, 32, 544},    {0x0B, 0x10000000, 32, 544}, {0, 0x1F01FF, 18, 0},
                               {0x0B, 0x10000000, 18, 0}, {0, 0x1301BF, 11, 0},        {0x0B, 0xE0010000, 11, 0},
                               {0, 0x1200A9, 32, 545},    {0x0B, 0xA0000000, 32, 545}};
    uint32_t at = 28;
    // Entries go in table order from offset 28. The rest of the 4096-byte DACL stays zero from the
    // memset.
    for (const Ace& a : aces) at += PutAce(p + at, a.flags, a.mask, a.first, a.second);
    // Owner and group are given the same SID.
    PutSid(p + 4116, 18);
    PutSid(p + 4128, 18);
    return p;
}
