// MFT ("FILE") records and index ("INDX") blocks: the update-sequence
// fix-up, the record header, the attribute walk and the attribute values the
// scans, writers and previews take ($STANDARD_INFORMATION, $FILE_NAME,
// $VOLUME_NAME). Pure decoding over bytes already read; every read goes
// through plm::ByteView and ends cleanly at the end of the record.
#pragma once
#include <cstdint>
#include <string>

#include "ntfs/format/NtfsFields.h"
#include "platform/ByteView.h"

// Records 0 to 26 hold the volume's own files; the scans never list them.
constexpr uint64_t kNtfsLastSystemRecord = 26;
constexpr uint64_t kNtfsRootRecord = 5;
constexpr uint64_t kNtfsVolumeRecord = 3;
constexpr uint64_t kNtfsMftRecord = 0;
constexpr uint64_t kNtfsMftMirrRecord = 1;
constexpr uint64_t kNtfsLogFileRecord = 2;
constexpr uint64_t kNtfsBitmapRecord = 6;
constexpr uint64_t kNtfsBadClusRecord = 8;

constexpr uint32_t kNtfsStandardInformation = 0x10;
constexpr uint32_t kNtfsAttributeList = 0x20;
constexpr uint32_t kNtfsFileName = 0x30;
constexpr uint32_t kNtfsVolumeName = 0x60;
constexpr uint32_t kNtfsData = 0x80;
constexpr uint32_t kNtfsIndexRoot = 0x90;
constexpr uint32_t kNtfsIndexAllocation = 0xA0;
constexpr uint32_t kNtfsEndMarker = 0xFFFFFFFF;

constexpr uint8_t kNtfsDosNamespace = 2;

// The update sequence protects every 512-byte stride of a record, whatever
// the disk's sector size.
constexpr uint32_t kNtfsFixupStride = 512;

// "FILE" and "INDX", compared without regard to case.
bool IsNtfsFileRecord(plm::ByteView block);
bool IsNtfsIndexBlock(plm::ByteView block);

enum class NtfsFixupResult {
    Repaired,
    BadLayout,  // the array does not fit the block or does not cover every stride
    Torn,       // a stride does not end with the sequence number
};
// Applies the update-sequence fix-up of a record or index block of `size`
// bytes in place, on every 512-byte stride, as the header's array offset
// (0x04) and count (0x06) describe it. Every stride is checked before any is
// repaired: a block that is not Repaired keeps its bytes as read.
NtfsFixupResult FixNtfsStrides(uint8_t* block, uint32_t size);
// FixNtfsStrides, true when Repaired.
bool ApplyNtfsFixup(uint8_t* block, uint32_t size);
// The fix-up of a record that is read for what it still holds: every stride
// that carries the sequence number is repaired, the others keep their bytes
// as read. False when some stride could not be repaired (or the array does
// not describe the block): the record is damaged, its fields may be wrong.
bool ApplyNtfsFixupSalvaging(uint8_t* block, uint32_t size);

// The record header's flags: bit 0 in use, bit 1 a folder (0 deleted file,
// 1 file in use, 2 deleted folder, 3 folder in use).
uint8_t NtfsRecordFlags(plm::ByteView record);
// The bytes of the record in use (the end of its attributes).
uint32_t NtfsRecordBytesInUse(plm::ByteView record);
// The 48-bit number of the base record an extension record belongs to (0 in
// a base record).
uint64_t NtfsRecordBaseRecord(plm::ByteView record);

// One attribute of a record, as the walk meets it (or as NtfsAttributeAt
// takes it from bytes that hold one).
struct NtfsAttribute {
    uint32_t offset = 0;    // in the record
    uint32_t type = 0;
    uint32_t length = 0;
    bool nonResident = false;
    uint8_t nameLength = 0;
    plm::ByteView bytes;    // the whole attribute, inside the record

    // Resident value (empty when it does not lie inside the attribute).
    plm::ByteView Value() const;
    // Resident: the value's length as the header gives it (0 when missing).
    uint32_t ValueLength() const { return bytes.u32(ntfsfield::attr::kValueLength); }
    // Non-resident: the real (data) size; false when the field is missing.
    bool RealSize(uint64_t& size) const;
    // Non-resident: the initialized size; false when the field is missing.
    bool InitializedSize(uint64_t& size) const {
        return nonResident && bytes.U64(ntfsfield::attr::kInitializedSize, size);
    }
    // Non-resident: the first cluster of the file this piece maps (not 0 in
    // the pieces an extension record holds).
    uint64_t LowestVcn() const { return nonResident ? bytes.u64(ntfsfield::attr::kLowestVcn) : 0; }
    // Non-resident: the last cluster of the file this piece maps (0 when unknown).
    uint64_t HighestVcn() const { return nonResident ? bytes.u64(ntfsfield::attr::kHighestVcn) : 0; }
    // Non-resident: the bytes of clusters the attribute holds.
    uint64_t AllocatedSize() const { return nonResident ? bytes.u64(ntfsfield::attr::kAllocatedSize) : 0; }
    // The attribute's flags (the low byte names the compression method).
    uint16_t Flags() const { return bytes.u16(ntfsfield::attr::kFlags); }
    // Non-resident: log2 of the clusters per compression block (0: none).
    uint8_t CompressionUnit() const { return nonResident ? bytes.u8(ntfsfield::attr::kCompressionUnit) : 0; }
    // Non-resident: where the mapping pairs start inside the attribute.
    uint32_t MappingPairsOffset() const { return bytes.u16(ntfsfield::attr::kMappingPairsOffset); }

    // The rest of the header, for the engine's reads in place.
    // Where the name lies inside the attribute (nameLength UTF-16 units).
    uint16_t NameOffset() const { return bytes.u16(ntfsfield::attr::kNameOffset); }
    // The attribute's number in its record, unique there (an attribute list names it).
    uint16_t Instance() const { return bytes.u16(ntfsfield::attr::kInstance); }
    // Resident: where the value lies inside the attribute.
    uint16_t ValueOffset() const { return bytes.u16(ntfsfield::attr::kValueOffset); }
    // Resident: bit 0 the value is indexed.
    uint8_t ResidentFlags() const { return bytes.u8(ntfsfield::attr::kResidentFlags); }
    // Non-resident: the data size and the initialized size (0 when missing).
    uint64_t DataSize() const { return nonResident ? bytes.u64(ntfsfield::attr::kDataSize) : 0; }
    uint64_t InitializedSize() const { return nonResident ? bytes.u64(ntfsfield::attr::kInitializedSize) : 0; }
    // Non-resident, compressed or sparse: the bytes of clusters in use (0
    // when the header is too short to hold it).
    uint64_t CompressedSize() const { return nonResident ? bytes.u64(ntfsfield::attr::kCompressedSize) : 0; }
};

// The attribute at the start of `bytes` (its length taken from its header
// and cut to `bytes`).
NtfsAttribute NtfsAttributeAt(plm::ByteView bytes);
// The attribute record at `a`, which the caller has checked lies whole
// inside its record (its common header, and the length that header gives):
// that length bounds every field read through it.
NtfsAttribute NtfsCheckedAttribute(const uint8_t* a);

enum class NtfsWalkEnd {
    EndMarker,  // the four bytes FF FF FF FF (or a length of 0 where that ends the list)
    Limit,      // the offset reached the limit (bytes in use)
    Damaged,    // an attribute that does not fit or does not advance
    Stopped,    // the visitor asked to stop
};

// What an attribute length of 0 means: damage for the records the scans and
// writers read, the end of the list for the volume-label reader.
enum class NtfsZeroLength { Damaged, Ends };

// Walks the attributes of a fixed-up record from the first-attribute offset
// (0x14) while the offset is below `limit` (clipped to the record). The walk
// ends at the end marker, and at an attribute whose length is 0, smaller than
// its header or runs past the record, so it always advances inside the record.
// `visit(const NtfsAttribute&)` returns false to stop.
template <class Visit>
NtfsWalkEnd WalkNtfsAttributes(plm::ByteView record, uint64_t limit, Visit visit,
                               NtfsZeroLength zeroLength = NtfsZeroLength::Damaged) {
    if (limit > record.size()) limit = record.size();
    uint64_t at = record.u16(ntfsfield::record::kFirstAttribute);
    while (at < limit) {
        uint32_t type = 0, length = 0;
        if (!record.U32(at + ntfsfield::attr::kType, type)) return NtfsWalkEnd::Damaged;
        if (type == kNtfsEndMarker) return NtfsWalkEnd::EndMarker;
        if (!record.U32(at + ntfsfield::attr::kLength, length)) return NtfsWalkEnd::Damaged;
        if (length == 0 && zeroLength == NtfsZeroLength::Ends) return NtfsWalkEnd::EndMarker;
        if (length < ntfsfield::attr::kCommonHeader || !record.Has(at, length)) return NtfsWalkEnd::Damaged;
        NtfsAttribute a;
        a.offset = static_cast<uint32_t>(at);
        a.type = type;
        a.length = length;
        a.bytes = record.Sub(at, length);
        a.nonResident = a.bytes.u8(ntfsfield::attr::kNonResident) != 0;
        a.nameLength = a.bytes.u8(ntfsfield::attr::kNameLength);
        if (!visit(static_cast<const NtfsAttribute&>(a))) return NtfsWalkEnd::Stopped;
        at += length;
    }
    return NtfsWalkEnd::Limit;
}

// A $FILE_NAME value.
struct NtfsFileName {
    uint64_t parentRecord = 0;    // 48 bits
    uint16_t parentSequence = 0;
    uint8_t nameSpace = 0;        // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    std::u16string name;
    // The copies of the file's values that the name keeps (as fresh as the
    // last change of the name; a folder index's entries carry them).
    uint64_t created = 0;         // FILETIME, UTC
    uint64_t modified = 0;        // last change of the data
    int64_t dataSize = 0;         // read as signed: a damaged value may be negative
    uint32_t fileAttributes = 0;  // 0x10000000: a folder
    uint32_t reparseTag = 0;      // the value after the attributes: 0 unless a reparse point
};
constexpr uint32_t kNtfsFileAttributeFolder = 0x10000000;
bool ParseNtfsFileName(plm::ByteView value, NtfsFileName& out);

// $STANDARD_INFORMATION: creation, modification and last-access times.
bool ParseNtfsTimes(plm::ByteView value, uint64_t& created, uint64_t& modified, uint64_t& accessed);

enum class NtfsVolumeNameFind {
    Found,
    None,     // the attributes end (end marker or a length of 0) before a $VOLUME_NAME
    Damaged,  // no "FILE" record, an attribute that does not fit the record, or a
              // $VOLUME_NAME that is non-resident or holds no name inside it
};
// The volume label from the $VOLUME_NAME of the $Volume record (record 3).
NtfsVolumeNameFind FindNtfsVolumeName(plm::ByteView record, std::u16string& name);
