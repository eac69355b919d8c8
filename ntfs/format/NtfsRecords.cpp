/*
 * Decodes NTFS record bytes that have already been read: the case-blind magic checks, two forms of
 * the update-sequence fix-up, attribute headers taken from raw bytes, and the $FILE_NAME,
 * $STANDARD_INFORMATION and $VOLUME_NAME values. The fix-up has to run before any field is read,
 * because until then the last two bytes of each 512-byte stride hold the sequence number and not
 * the record's own bytes. FixNtfsStrides changes nothing unless every stride checks out;
 * ApplyNtfsFixupSalvaging repairs whatever strides it can.
 */
#include "ntfs/format/NtfsRecords.h"

#include "common/CompareNoCase.h"

bool IsNtfsFileRecord(plm::ByteView block) {
    return block.Has(0, 4) && CompareNoCaseN(reinterpret_cast<const char*>(block.data()), "FILE", 4);
}

bool IsNtfsIndexBlock(plm::ByteView block) {
    return block.Has(0, 4) && CompareNoCaseN(reinterpret_cast<const char*>(block.data()), "INDX", 4);
}

NtfsFixupResult FixNtfsStrides(uint8_t* block, uint32_t size) {
    plm::ByteView v(block, size);
    uint16_t offset = 0, count = 0;
    using namespace ntfsfield::record;
    if (!v.U16(kUsaOffset, offset) || !v.U16(kUsaCount, count)) return NtfsFixupResult::BadLayout;
    // One sequence number plus one saved pair per stride, for every stride.
    if (count == 0 || uint64_t(count - 1) * kNtfsFixupStride != size) return NtfsFixupResult::BadLayout;
    // The array holds `count` 16-bit units, the sequence number first, and all of them must lie
    // inside the block.
    if (!v.Has(offset, uint64_t(count) * 2)) return NtfsFixupResult::BadLayout;
    const uint8_t usn0 = block[offset], usn1 = block[offset + 1];
    // This pass only checks. It runs before the repair pass so that a torn block keeps its bytes
    // as read.
    for (uint32_t i = 1; i < count; ++i) {
        // Stride i ends at i * 512 - 2: bytes 510-511 for stride 1 and bytes 1022-1023 for stride
        // 2.
        const uint32_t end = i * kNtfsFixupStride - 2;
        if (block[end] != usn0 || block[end + 1] != usn1) return NtfsFixupResult::Torn;
    }
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t end = i * kNtfsFixupStride - 2;
        // Slot i of the array (slot 0 is the sequence number) holds the two bytes that belonged at
        // the end of stride i.
        block[end] = block[offset + 2 * i];
        block[end + 1] = block[offset + 2 * i + 1];
    }
    return NtfsFixupResult::Repaired;
}

bool ApplyNtfsFixup(uint8_t* block, uint32_t size) { return FixNtfsStrides(block, size) == NtfsFixupResult::Repaired; }

bool ApplyNtfsFixupSalvaging(uint8_t* block, uint32_t size) {
    plm::ByteView v(block, size);
    uint16_t offset = 0, count = 0;
    using namespace ntfsfield::record;
    // Unlike FixNtfsStrides, a count that does not match the size is not rejected here; it only
    // makes the result false.
    if (!v.U16(kUsaOffset, offset) || !v.U16(kUsaCount, count) || count == 0 || !v.Has(offset, uint64_t(count) * 2))
        return false;
    const uint8_t usn0 = block[offset], usn1 = block[offset + 1];
    bool whole = uint64_t(count - 1) * kNtfsFixupStride == size;
    // The size bound keeps `end` inside the block when the count names more strides than the block
    // holds. For example, a 1024-byte block with a count of 9 repairs strides 1 and 2, then
    // returns false.
    for (uint32_t i = 1; i < count && uint64_t(i) * kNtfsFixupStride <= size; ++i) {
        const uint32_t end = i * kNtfsFixupStride - 2;
        // The saved pair lies in the array, which may itself sit in a stride
        // repaired before: each pair is read before its own stride changes.
        if (block[end] != usn0 || block[end + 1] != usn1) {
            // A stride without the sequence number keeps its bytes, and the later strides are
            // still repaired.
            whole = false;
            continue;
        }
        block[end] = block[offset + 2 * i];
        block[end + 1] = block[offset + 2 * i + 1];
    }
    return whole;
}

plm::ByteView NtfsAttribute::Value() const {
    uint32_t length = 0;
    uint16_t offset = 0;
    // A non-resident attribute has no value here, and neither does a header too short for the
    // value's length and offset.
    if (nonResident || !bytes.U32(ntfsfield::attr::kValueLength, length) ||
        !bytes.U16(ntfsfield::attr::kValueOffset, offset))
        return plm::ByteView();
    return bytes.Sub(offset, length);
}

NtfsAttribute NtfsAttributeAt(plm::ByteView bytes) {
    NtfsAttribute a;
    a.type = bytes.u32(ntfsfield::attr::kType);
    a.length = bytes.u32(ntfsfield::attr::kLength);
    // The length comes from the header but is cut to the bytes given, so every read through
    // `bytes` stays inside them.
    a.bytes = bytes.Sub(0, a.length < bytes.size() ? a.length : bytes.size());
    a.nonResident = a.bytes.u8(ntfsfield::attr::kNonResident) != 0;
    a.nameLength = a.bytes.u8(ntfsfield::attr::kNameLength);
    return a;
}

NtfsAttribute NtfsCheckedAttribute(const uint8_t* a) {
    // Only the common header is viewed to get the length. The caller's check that the length lies
    // inside the record is what makes the second view sound.
    const uint32_t length = plm::ByteView(a, ntfsfield::attr::kCommonHeader).u32(ntfsfield::attr::kLength);
    return NtfsAttributeAt(plm::ByteView(a, length));
}
bool NtfsAttribute::RealSize(uint64_t& size) const {
    return nonResident && bytes.U64(ntfsfield::attr::kDataSize, size);
}

bool ParseNtfsFileName(plm::ByteView value, NtfsFileName& out) {
    using namespace ntfsfield::filename;
    uint8_t length = 0;
    // The value must hold the length byte and the whole name at 2 bytes per unit; a length of 8
    // needs 16 bytes from kName.
    if (!value.U8(kNameLength, length) || !value.Has(kName, uint64_t(length) * 2)) return false;
    const uint64_t reference = value.u64(kParentReference);
    // The low 48 bits give the parent's record number and the high 16 bits its sequence number.
    // For example, 0x0005000000000005 gives record 5, sequence 5.
    out.parentRecord = reference & 0xFFFFFFFFFFFFull;
    out.parentSequence = static_cast<uint16_t>(reference >> 48);
    out.nameSpace = value.u8(kNameSpace);
    out.created = value.u64(kCreationTime);
    // This assumes the times in $FILE_NAME keep the same relative offsets as in
    // $STANDARD_INFORMATION, starting at the creation time.
    out.modified = value.u64(kCreationTime + ntfsfield::stdinfo::kDataChangeTime);
    out.dataSize = static_cast<int64_t>(value.u64(kDataSize));
    out.fileAttributes = value.u32(kFileAttributes);
    out.reparseTag = value.u32(kReparseTag);
    out.name.resize(length);
    for (unsigned i = 0; i < length; ++i) out.name[i] = static_cast<char16_t>(value.u16(kName + 2 * i));
    return true;
}

bool ParseNtfsTimes(plm::ByteView value, uint64_t& created, uint64_t& modified, uint64_t& accessed) {
    // The access time is the last field read. A shorter value leaves all three outputs untouched.
    if (!value.Has(0, ntfsfield::stdinfo::kAccessTime + 8)) return false;
    created = value.u64(ntfsfield::stdinfo::kCreationTime);
    modified = value.u64(ntfsfield::stdinfo::kDataChangeTime);
    accessed = value.u64(ntfsfield::stdinfo::kAccessTime);
    return true;
}

uint8_t NtfsRecordFlags(plm::ByteView record) { return record.u8(ntfsfield::record::kFlags); }

uint32_t NtfsRecordBytesInUse(plm::ByteView record) { return record.u32(ntfsfield::record::kBytesInUse); }

NtfsVolumeNameFind FindNtfsVolumeName(plm::ByteView record, std::u16string& name) {
    if (!IsNtfsFileRecord(record)) return NtfsVolumeNameFind::Damaged;
    NtfsVolumeNameFind found = NtfsVolumeNameFind::None;
    const NtfsWalkEnd end = WalkNtfsAttributes(
        record, record.size(),
        [&](const NtfsAttribute& a) {
            if (a.type != kNtfsVolumeName) return true;
            const plm::ByteView v = a.Value();
            // An empty label counts as Damaged, not as Found.
            if (a.nonResident || v.empty()) {
                found = NtfsVolumeNameFind::Damaged;
                return false;
            }
            // Each pair of bytes is one unit; an odd last byte is dropped.
            name.assign(v.size() / 2, u'\0');
            for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(v.u16(2 * i));
            found = NtfsVolumeNameFind::Found;
            return false;
        },
        NtfsZeroLength::Ends);
    if (end == NtfsWalkEnd::Damaged) return NtfsVolumeNameFind::Damaged;
    // A walk that reaches the record's end without an end marker ran off the attributes.
    if (end == NtfsWalkEnd::Limit) return NtfsVolumeNameFind::Damaged;
    // This is reached after Stopped (Found or Damaged from the visitor) or after the end marker,
    // including a zero length (None).
    return found;
}

uint64_t NtfsRecordBaseRecord(plm::ByteView record) {
    // Only the 48-bit record number is kept; the sequence number in the high 16 bits is dropped.
    return record.u64(ntfsfield::record::kBaseReference) & 0xFFFFFFFFFFFFull; }
