// The fields of the NTFS structures that the engine reads and changes in
// place: one offset constant per field, the read views over plm::ByteView
// and the named setters over a writable span. A field read and a field
// written go through the same constant, so the two sides cannot drift apart.
// Every read and every write is checked against its span: a field that does
// not fit reads 0 and is not written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/ByteView.h"

namespace ntfsfield {

// MFT ("FILE") record header. The first three fields (signature, update
// sequence offset and count) are shared by every multi-sector record.
namespace record {
constexpr uint32_t kUsaOffset = 0x04;
constexpr uint32_t kUsaCount = 0x06;
constexpr uint32_t kLsn = 0x08;
constexpr uint32_t kSequence = 0x10;
constexpr uint32_t kLinkCount = 0x12;
constexpr uint32_t kFirstAttribute = 0x14;
constexpr uint32_t kFlags = 0x16;
constexpr uint32_t kBytesInUse = 0x18;
constexpr uint32_t kBytesAllocated = 0x1C;
constexpr uint32_t kBaseReference = 0x20;  // 48-bit record number, 16-bit sequence number above
constexpr uint32_t kNextInstance = 0x28;
constexpr uint32_t kNumber = 0x2C;         // NTFS 3.1: this record's own number
constexpr uint32_t kHeaderBytes = 0x30;
}  // namespace record

// Attribute record header: the common part, then the resident and the
// non-resident forms (which overlap from 0x10).
namespace attr {
constexpr uint32_t kType = 0x00;
constexpr uint32_t kLength = 0x04;
constexpr uint32_t kNonResident = 0x08;
constexpr uint32_t kNameLength = 0x09;  // UTF-16 units
constexpr uint32_t kNameOffset = 0x0A;
constexpr uint32_t kFlags = 0x0C;
constexpr uint32_t kInstance = 0x0E;
constexpr uint32_t kCommonHeader = 0x10;
// resident
constexpr uint32_t kValueLength = 0x10;
constexpr uint32_t kValueOffset = 0x14;
constexpr uint32_t kResidentFlags = 0x16;
constexpr uint32_t kResidentHeader = 0x18;
// non-resident
constexpr uint32_t kLowestVcn = 0x10;
constexpr uint32_t kHighestVcn = 0x18;
constexpr uint32_t kMappingPairsOffset = 0x20;
constexpr uint32_t kCompressionUnit = 0x22;
constexpr uint32_t kAllocatedSize = 0x28;
constexpr uint32_t kDataSize = 0x30;
constexpr uint32_t kInitializedSize = 0x38;
constexpr uint32_t kNonResidentHeader = 0x40;
constexpr uint32_t kCompressedSize = 0x40;  // only when compressed or sparse
constexpr uint32_t kCompressedHeader = 0x48;
}  // namespace attr

// $ATTRIBUTE_LIST entry.
namespace listentry {
constexpr uint32_t kType = 0x00;
constexpr uint32_t kLength = 0x04;
constexpr uint32_t kNameLength = 0x06;
constexpr uint32_t kNameOffset = 0x07;
constexpr uint32_t kLowestVcn = 0x08;
constexpr uint32_t kReference = 0x10;
constexpr uint32_t kInstance = 0x18;
constexpr uint32_t kHeaderBytes = 0x1A;  // the fields up to the instance number
}  // namespace listentry

// Index header (in an $INDEX_ROOT value at 0x10, in an "INDX" block at 0x18;
// its offsets count from the header), the block's own VCN, and one entry.
namespace index {
constexpr uint32_t kFirstEntry = 0x00;
constexpr uint32_t kBytesInUse = 0x04;
constexpr uint32_t kBytesAllocated = 0x08;
constexpr uint32_t kNodeFlags = 0x0C;
constexpr uint32_t kBlockVcn = 0x10;
constexpr uint32_t kEntryData = 0x00;  // a file-name index: the file's reference
constexpr uint32_t kEntryLength = 0x08;
constexpr uint32_t kEntryKeyLength = 0x0A;
constexpr uint32_t kEntryFlags = 0x0C;
constexpr uint32_t kEntryKey = 0x10;
constexpr uint32_t kEntryHeader = 0x10;
}  // namespace index

// $STANDARD_INFORMATION value.
namespace stdinfo {
constexpr uint32_t kCreationTime = 0x00;
constexpr uint32_t kDataChangeTime = 0x08;
constexpr uint32_t kMftChangeTime = 0x10;
constexpr uint32_t kAccessTime = 0x18;
constexpr uint32_t kFileAttributes = 0x20;
constexpr uint32_t kLeastBytes = 0x24;  // the fields up to the file attributes
}  // namespace stdinfo

// $FILE_NAME value (also the key of a folder index's entry).
namespace filename {
constexpr uint32_t kParentReference = 0x00;
constexpr uint32_t kCreationTime = 0x08;  // the four times, as in $STANDARD_INFORMATION
constexpr uint32_t kAllocatedSize = 0x28;
constexpr uint32_t kDataSize = 0x30;
constexpr uint32_t kFileAttributes = 0x38;
constexpr uint32_t kReparseTag = 0x3C;
constexpr uint32_t kNameLength = 0x40;
constexpr uint32_t kNameSpace = 0x41;
constexpr uint32_t kName = 0x42;
}  // namespace filename

// $VOLUME_INFORMATION value.
namespace volinfo {
constexpr uint32_t kMajorVersion = 0x08;
constexpr uint32_t kMinorVersion = 0x09;
constexpr uint32_t kFlags = 0x0A;
constexpr uint32_t kBytes = 0x0C;
}  // namespace volinfo

// A row of $AttrDef.
namespace attrdef {
constexpr uint32_t kType = 0x80;
constexpr uint32_t kFlags = 0x8C;
constexpr uint32_t kMinimumSize = 0x90;
constexpr uint32_t kMaximumSize = 0x98;
}  // namespace attrdef

// $LogFile restart page: its header (the update sequence fields as in
// record::), the restart area (offsets from the area's start) and one client
// record of the area's array.
namespace logfile {
constexpr uint32_t kChkdskLsn = 0x08;
constexpr uint32_t kSystemPageSize = 0x10;
constexpr uint32_t kLogPageSize = 0x14;
constexpr uint32_t kRestartAreaOffset = 0x18;
constexpr uint32_t kMinorVersion = 0x1A;
constexpr uint32_t kMajorVersion = 0x1C;
constexpr uint32_t kPageHeaderBytes = 0x1E;
constexpr uint32_t kAreaCurrentLsn = 0x00;
constexpr uint32_t kAreaClients = 0x08;
constexpr uint32_t kAreaFreeList = 0x0A;
constexpr uint32_t kAreaInUseList = 0x0C;
constexpr uint32_t kAreaFlags = 0x0E;
constexpr uint32_t kAreaSeqNumberBits = 0x10;
constexpr uint32_t kAreaLength = 0x14;
constexpr uint32_t kAreaClientArray = 0x16;
constexpr uint32_t kAreaFileSize = 0x18;
constexpr uint32_t kAreaRecordHeaderLength = 0x24;
constexpr uint32_t kAreaPageDataOffset = 0x26;
constexpr uint32_t kAreaFieldsEnd = 0x28;
constexpr uint32_t kClientPrev = 0x10;
constexpr uint32_t kClientNext = 0x12;
constexpr uint32_t kClientBytes = 0xA0;
}  // namespace logfile

// The boot sector's fields the engine reads or rewrites in place (the
// decoder NtfsBootSector.* reads the geometry).
namespace boot {
constexpr uint32_t kOemName = 0x03;
constexpr uint32_t kBytesPerSector = 0x0B;
constexpr uint32_t kSectorsPerCluster = 0x0D;
// Fields only a FAT boot sector uses; NTFS keeps them 0.
constexpr uint32_t kReservedSectors = 0x0E;
constexpr uint32_t kFatCount = 0x10;
constexpr uint32_t kRootEntries = 0x11;
constexpr uint32_t kSectors16 = 0x13;
constexpr uint32_t kSectorsPerFat = 0x16;
constexpr uint32_t kSectors32 = 0x20;
constexpr uint32_t kTotalSectors = 0x28;
constexpr uint32_t kMftCluster = 0x30;
constexpr uint32_t kMirrorCluster = 0x38;
constexpr uint32_t kChecksum = 0x50;  // the sum of the u32 words before it
}  // namespace boot

}  // namespace ntfsfield

// The fields only the formatter lays down (it writes whole records, values and boot sectors).
namespace ntfsfield {
namespace stdinfo {
constexpr uint32_t kSecurityId = 0x34;
constexpr uint32_t kVersion1Bytes = 0x30;  // the value without the owner, security, quota and journal fields
constexpr uint32_t kVersion3Bytes = 0x48;
}  // namespace stdinfo
namespace filename {
constexpr uint32_t kMostBytes = kName + 2 * 255;  // a value with the longest name
}  // namespace filename
namespace index {
constexpr uint32_t kBlockHeader = 0x18;       // where an "INDX" block's index header starts
constexpr uint32_t kBlockHeaderBytes = 0x28;  // the block's header and its index header
// A view index's entry (no file reference): where its data lies, and its length.
constexpr uint32_t kEntryDataOffset = 0x00;
constexpr uint32_t kEntryDataLength = 0x02;
}  // namespace index
namespace attrdef {
constexpr uint32_t kCollationRule = 0x88;
constexpr uint32_t kRowBytes = 0xA0;
}  // namespace attrdef
namespace boot {
constexpr uint32_t kMediaDescriptor = 0x15;
constexpr uint32_t kSectorsPerTrack = 0x18;
constexpr uint32_t kHeads = 0x1A;
constexpr uint32_t kHiddenSectors = 0x1C;
constexpr uint32_t kDriveNumber = 0x24;
constexpr uint32_t kExtendedSignature = 0x26;
constexpr uint32_t kClustersPerRecord = 0x40;  // a negative n: 2^-n bytes
constexpr uint32_t kClustersPerIndexBlock = 0x44;
constexpr uint32_t kSerialNumber = 0x48;
}  // namespace boot
}  // namespace ntfsfield

// --- Read views ---

// The header of an MFT record (the bytes of the record, or at least of its header).
struct NtfsRecordHeader {
    plm::ByteView bytes;

    uint16_t UsaOffset() const { return bytes.u16(ntfsfield::record::kUsaOffset); }
    uint16_t UsaCount() const { return bytes.u16(ntfsfield::record::kUsaCount); }
    uint16_t Sequence() const { return bytes.u16(ntfsfield::record::kSequence); }
    uint16_t LinkCount() const { return bytes.u16(ntfsfield::record::kLinkCount); }
    uint16_t FirstAttribute() const { return bytes.u16(ntfsfield::record::kFirstAttribute); }
    uint16_t Flags() const { return bytes.u16(ntfsfield::record::kFlags); }
    uint32_t BytesInUse() const { return bytes.u32(ntfsfield::record::kBytesInUse); }
    uint32_t BytesAllocated() const { return bytes.u32(ntfsfield::record::kBytesAllocated); }
    // The whole reference: 48-bit number, sequence number above (0 in a base record).
    uint64_t BaseReference() const { return bytes.u64(ntfsfield::record::kBaseReference); }
    uint16_t NextInstance() const { return bytes.u16(ntfsfield::record::kNextInstance); }
    uint32_t Number() const { return bytes.u32(ntfsfield::record::kNumber); }
};
// The header of the record at `record`, which the caller holds whole (a
// record is never shorter than its header).
inline NtfsRecordHeader NtfsRecordHeaderOf(const uint8_t* record) {
    return {plm::ByteView(record, ntfsfield::record::kHeaderBytes)};
}

// The attribute record's own view is NtfsAttribute (NtfsRecords.h).

// One entry of an $ATTRIBUTE_LIST value (the bytes of the entry).
struct NtfsListEntryView {
    plm::ByteView bytes;

    uint32_t Type() const { return bytes.u32(ntfsfield::listentry::kType); }
    uint16_t Length() const { return bytes.u16(ntfsfield::listentry::kLength); }
    uint8_t NameLength() const { return bytes.u8(ntfsfield::listentry::kNameLength); }
    uint8_t NameOffset() const { return bytes.u8(ntfsfield::listentry::kNameOffset); }
    uint64_t LowestVcn() const { return bytes.u64(ntfsfield::listentry::kLowestVcn); }
    uint64_t Reference() const { return bytes.u64(ntfsfield::listentry::kReference); }
    uint16_t Instance() const { return bytes.u16(ntfsfield::listentry::kInstance); }
};
// The entry at `entry`, whose fixed fields the caller has checked lie inside the list.
inline NtfsListEntryView NtfsListEntryOf(const uint8_t* entry) {
    return {plm::ByteView(entry, ntfsfield::listentry::kHeaderBytes)};
}

// One entry of an index node (the bytes of the node from the entry on, or of the entry).
struct NtfsIndexEntryView {
    plm::ByteView bytes;

    uint64_t Data() const { return bytes.u64(ntfsfield::index::kEntryData); }
    uint16_t Length() const { return bytes.u16(ntfsfield::index::kEntryLength); }
    uint16_t KeyLength() const { return bytes.u16(ntfsfield::index::kEntryKeyLength); }
    uint16_t Flags() const { return bytes.u16(ntfsfield::index::kEntryFlags); }
};

// A $STANDARD_INFORMATION value (its bytes).
struct NtfsStandardInformationView {
    plm::ByteView bytes;

    uint64_t CreationTime() const { return bytes.u64(ntfsfield::stdinfo::kCreationTime); }
    uint64_t DataChangeTime() const { return bytes.u64(ntfsfield::stdinfo::kDataChangeTime); }
    uint64_t MftChangeTime() const { return bytes.u64(ntfsfield::stdinfo::kMftChangeTime); }
    uint64_t AccessTime() const { return bytes.u64(ntfsfield::stdinfo::kAccessTime); }
    uint32_t FileAttributes() const { return bytes.u32(ntfsfield::stdinfo::kFileAttributes); }
};

// A $VOLUME_INFORMATION value (its bytes).
struct NtfsVolumeInformationView {
    plm::ByteView bytes;

    uint8_t MajorVersion() const { return bytes.u8(ntfsfield::volinfo::kMajorVersion); }
    uint8_t MinorVersion() const { return bytes.u8(ntfsfield::volinfo::kMinorVersion); }
    uint16_t Flags() const { return bytes.u16(ntfsfield::volinfo::kFlags); }
};

// --- Setters ---

// A writable window over a buffer the caller owns: a field that does not fit
// is not written (false), as a read of it through plm::ByteView gives 0.
class NtfsFieldSpan {
public:
    NtfsFieldSpan() = default;
    NtfsFieldSpan(uint8_t* data, size_t size) : m_p(data), m_n(size) {}

    uint8_t* data() const { return m_p; }
    size_t size() const { return m_n; }
    plm::ByteView View() const { return plm::ByteView(m_p, m_n); }

    bool Put8(uint64_t off, uint8_t v) const { return Put(off, 1, v); }
    bool Put16(uint64_t off, uint16_t v) const { return Put(off, 2, v); }
    bool Put32(uint64_t off, uint32_t v) const { return Put(off, 4, v); }
    bool Put64(uint64_t off, uint64_t v) const { return Put(off, 8, v); }

private:
    bool Put(uint64_t off, unsigned n, uint64_t v) const {
        if (off > m_n || n > m_n - off) return false;
        for (unsigned i = 0; i < n; ++i) m_p[off + i] = static_cast<uint8_t>(v >> (8 * i));
        return true;
    }

    uint8_t* m_p = nullptr;
    size_t m_n = 0;
};

// The fields of an MFT record header the write side sets.
struct NtfsRecordHeaderSetter {
    NtfsFieldSpan span;

    bool SetUsaOffset(uint16_t v) const { return span.Put16(ntfsfield::record::kUsaOffset, v); }
    bool SetUsaCount(uint16_t v) const { return span.Put16(ntfsfield::record::kUsaCount, v); }
    bool SetSequence(uint16_t v) const { return span.Put16(ntfsfield::record::kSequence, v); }
    bool SetFirstAttribute(uint16_t v) const { return span.Put16(ntfsfield::record::kFirstAttribute, v); }
    bool SetFlags(uint16_t v) const { return span.Put16(ntfsfield::record::kFlags, v); }
    bool SetBytesInUse(uint32_t v) const { return span.Put32(ntfsfield::record::kBytesInUse, v); }
    bool SetBytesAllocated(uint32_t v) const { return span.Put32(ntfsfield::record::kBytesAllocated, v); }
    bool SetBaseReference(uint64_t v) const { return span.Put64(ntfsfield::record::kBaseReference, v); }
    bool SetNextInstance(uint16_t v) const { return span.Put16(ntfsfield::record::kNextInstance, v); }
    bool SetNumber(uint32_t v) const { return span.Put32(ntfsfield::record::kNumber, v); }
    bool SetLinkCount(uint16_t v) const { return span.Put16(ntfsfield::record::kLinkCount, v); }
};

// The fields of an attribute record header the write side sets. The VCNs
// and sizes are signed on the disk (a highest VCN of -1: no clusters).
struct NtfsAttributeSetter {
    NtfsFieldSpan span;

    bool SetType(uint32_t v) const { return span.Put32(ntfsfield::attr::kType, v); }
    bool SetLength(uint32_t v) const { return span.Put32(ntfsfield::attr::kLength, v); }
    bool SetNonResident(bool v) const { return span.Put8(ntfsfield::attr::kNonResident, v ? 1 : 0); }
    bool SetNameLength(uint8_t v) const { return span.Put8(ntfsfield::attr::kNameLength, v); }
    bool SetNameOffset(uint16_t v) const { return span.Put16(ntfsfield::attr::kNameOffset, v); }
    bool SetFlags(uint16_t v) const { return span.Put16(ntfsfield::attr::kFlags, v); }
    bool SetInstance(uint16_t v) const { return span.Put16(ntfsfield::attr::kInstance, v); }
    // resident
    bool SetValueLength(uint32_t v) const { return span.Put32(ntfsfield::attr::kValueLength, v); }
    bool SetValueOffset(uint16_t v) const { return span.Put16(ntfsfield::attr::kValueOffset, v); }
    bool SetResidentFlags(uint8_t v) const { return span.Put8(ntfsfield::attr::kResidentFlags, v); }
    // non-resident
    bool SetLowestVcn(int64_t v) const { return Put64(ntfsfield::attr::kLowestVcn, v); }
    bool SetHighestVcn(int64_t v) const { return Put64(ntfsfield::attr::kHighestVcn, v); }
    bool SetMappingPairsOffset(uint16_t v) const { return span.Put16(ntfsfield::attr::kMappingPairsOffset, v); }
    bool SetCompressionUnit(uint8_t v) const { return span.Put8(ntfsfield::attr::kCompressionUnit, v); }
    bool SetAllocatedSize(int64_t v) const { return Put64(ntfsfield::attr::kAllocatedSize, v); }
    bool SetDataSize(int64_t v) const { return Put64(ntfsfield::attr::kDataSize, v); }
    bool SetInitializedSize(int64_t v) const { return Put64(ntfsfield::attr::kInitializedSize, v); }
    bool SetCompressedSize(int64_t v) const { return Put64(ntfsfield::attr::kCompressedSize, v); }

private:
    bool Put64(uint32_t at, int64_t v) const { return span.Put64(at, static_cast<uint64_t>(v)); }
};

// The fields of an $ATTRIBUTE_LIST entry the write side sets.
struct NtfsListEntrySetter {
    NtfsFieldSpan span;

    bool SetType(uint32_t v) const { return span.Put32(ntfsfield::listentry::kType, v); }
    bool SetLength(uint16_t v) const { return span.Put16(ntfsfield::listentry::kLength, v); }
    bool SetNameLength(uint8_t v) const { return span.Put8(ntfsfield::listentry::kNameLength, v); }
    bool SetNameOffset(uint8_t v) const { return span.Put8(ntfsfield::listentry::kNameOffset, v); }
    bool SetLowestVcn(int64_t v) const {
        return span.Put64(ntfsfield::listentry::kLowestVcn, static_cast<uint64_t>(v));
    }
    bool SetReference(uint64_t v) const { return span.Put64(ntfsfield::listentry::kReference, v); }
    bool SetInstance(uint16_t v) const { return span.Put16(ntfsfield::listentry::kInstance, v); }
};

// The four times a write-back refreshes, from `at`: creation, data change,
// MFT change and access (NTFS times).
inline bool SetNtfsFileTimes(const NtfsFieldSpan& span, uint32_t at, int64_t creation, int64_t dataChange,
                             int64_t mftChange, int64_t access) {
    using namespace ntfsfield::stdinfo;
    return span.Put64(at + kCreationTime, static_cast<uint64_t>(creation)) &&
           span.Put64(at + kDataChangeTime, static_cast<uint64_t>(dataChange)) &&
           span.Put64(at + kMftChangeTime, static_cast<uint64_t>(mftChange)) &&
           span.Put64(at + kAccessTime, static_cast<uint64_t>(access));
}

// The fields of a $STANDARD_INFORMATION value the write side sets.
struct NtfsStandardInformationSetter {
    NtfsFieldSpan span;

    bool SetTimes(int64_t creation, int64_t dataChange, int64_t mftChange, int64_t access) const {
        return SetNtfsFileTimes(span, 0, creation, dataChange, mftChange, access);
    }
    bool SetFileAttributeBits(uint32_t v) const { return span.Put32(ntfsfield::stdinfo::kFileAttributes, v); }
    bool SetSecurityId(uint32_t v) const { return span.Put32(ntfsfield::stdinfo::kSecurityId, v); }
};

// The fields of a $FILE_NAME value the write side sets (a folder's entry
// keeps copies of the file's times, sizes and attributes).
struct NtfsFileNameSetter {
    NtfsFieldSpan span;

    bool SetTimes(int64_t creation, int64_t dataChange, int64_t mftChange, int64_t access) const {
        return SetNtfsFileTimes(span, ntfsfield::filename::kCreationTime, creation, dataChange, mftChange, access);
    }
    bool SetAllocatedSize(int64_t v) const {
        return span.Put64(ntfsfield::filename::kAllocatedSize, static_cast<uint64_t>(v));
    }
    bool SetDataSize(int64_t v) const { return span.Put64(ntfsfield::filename::kDataSize, static_cast<uint64_t>(v)); }
    bool SetFileAttributeBits(uint32_t v) const { return span.Put32(ntfsfield::filename::kFileAttributes, v); }
    bool SetParentReference(uint64_t v) const { return span.Put64(ntfsfield::filename::kParentReference, v); }
    // The packed size of the extended attributes when there are any, else the reparse tag.
    bool SetReparseTag(uint32_t v) const { return span.Put32(ntfsfield::filename::kReparseTag, v); }
    bool SetNameLength(uint8_t v) const { return span.Put8(ntfsfield::filename::kNameLength, v); }
    bool SetNameSpace(uint8_t v) const { return span.Put8(ntfsfield::filename::kNameSpace, v); }
};

// The boot sector fields a resize or move rewrites.
struct NtfsBootSectorSetter {
    NtfsFieldSpan span;

    bool SetTotalSectors(uint64_t v) const { return span.Put64(ntfsfield::boot::kTotalSectors, v); }
    bool SetMftCluster(uint64_t v) const { return span.Put64(ntfsfield::boot::kMftCluster, v); }
    bool SetMirrorCluster(uint64_t v) const { return span.Put64(ntfsfield::boot::kMirrorCluster, v); }
    bool SetChecksum(uint32_t v) const { return span.Put32(ntfsfield::boot::kChecksum, v); }
    bool SetBytesPerSector(uint16_t v) const { return span.Put16(ntfsfield::boot::kBytesPerSector, v); }
    bool SetSectorsPerCluster(uint8_t v) const { return span.Put8(ntfsfield::boot::kSectorsPerCluster, v); }
    bool SetMediaDescriptor(uint8_t v) const { return span.Put8(ntfsfield::boot::kMediaDescriptor, v); }
    bool SetSectorsPerTrack(uint16_t v) const { return span.Put16(ntfsfield::boot::kSectorsPerTrack, v); }
    bool SetHeads(uint16_t v) const { return span.Put16(ntfsfield::boot::kHeads, v); }
    bool SetHiddenSectors(uint32_t v) const { return span.Put32(ntfsfield::boot::kHiddenSectors, v); }
    bool SetDriveNumber(uint8_t v) const { return span.Put8(ntfsfield::boot::kDriveNumber, v); }
    bool SetExtendedSignature(uint8_t v) const { return span.Put8(ntfsfield::boot::kExtendedSignature, v); }
    bool SetClustersPerRecord(int8_t v) const {
        return span.Put8(ntfsfield::boot::kClustersPerRecord, static_cast<uint8_t>(v));
    }
    bool SetClustersPerIndexBlock(int8_t v) const {
        return span.Put8(ntfsfield::boot::kClustersPerIndexBlock, static_cast<uint8_t>(v));
    }
    bool SetSerialNumber(uint64_t v) const { return span.Put64(ntfsfield::boot::kSerialNumber, v); }
};

// The $VOLUME_INFORMATION fields the journal reset and the formatter set.
struct NtfsVolumeInformationSetter {
    NtfsFieldSpan span;

    bool SetFlags(uint16_t v) const { return span.Put16(ntfsfield::volinfo::kFlags, v); }
    bool SetMajorVersion(uint8_t v) const { return span.Put8(ntfsfield::volinfo::kMajorVersion, v); }
    bool SetMinorVersion(uint8_t v) const { return span.Put8(ntfsfield::volinfo::kMinorVersion, v); }
};

// --- The write side's fields (ntfs/write): index root and header, $AttrDef
// rows, $FILE_NAME in place, and setters made over a buffer the caller holds ---

namespace ntfsfield {
namespace index {
constexpr uint32_t kHeaderBytes = 0x10;  // the index header's fields, up to the first entry at the earliest
}  // namespace index
// $INDEX_ROOT value: the root's own fields before its index header.
namespace indexroot {
constexpr uint32_t kIndexedType = 0x00;
constexpr uint32_t kCollationRule = 0x04;
constexpr uint32_t kBlockSize = 0x08;
constexpr uint32_t kClustersPerBlock = 0x0C;
constexpr uint32_t kIndexHeader = 0x10;
}  // namespace indexroot
}  // namespace ntfsfield

// An $INDEX_ROOT value (its bytes).
struct NtfsIndexRootView {
    plm::ByteView bytes;

    uint32_t CollationRule() const { return bytes.u32(ntfsfield::indexroot::kCollationRule); }
    uint32_t BlockSize() const { return bytes.u32(ntfsfield::indexroot::kBlockSize); }
};

// An index header (the bytes from the header on; its offsets count from there).
struct NtfsIndexHeaderView {
    plm::ByteView bytes;

    bool FirstEntry(uint32_t& v) const { return bytes.U32(ntfsfield::index::kFirstEntry, v); }
    bool BytesInUse(uint32_t& v) const { return bytes.U32(ntfsfield::index::kBytesInUse, v); }
    bool NodeFlags(uint8_t& v) const { return bytes.U8(ntfsfield::index::kNodeFlags, v); }
    uint32_t FirstEntry() const { return bytes.u32(ntfsfield::index::kFirstEntry); }
    uint32_t BytesInUse() const { return bytes.u32(ntfsfield::index::kBytesInUse); }
    uint32_t BytesAllocated() const { return bytes.u32(ntfsfield::index::kBytesAllocated); }
};

// An "INDX" block's own VCN.
inline int64_t NtfsIndexBlockVcn(plm::ByteView block) {
    return static_cast<int64_t>(block.u64(ntfsfield::index::kBlockVcn));
}

// The VCN of the child node an index entry points to: its last 8 bytes (the
// entry's bytes, at least its length long).
inline int64_t NtfsIndexEntryChildVcn(const NtfsIndexEntryView& entry) {
    const uint16_t length = entry.Length();
    return length >= 8 ? static_cast<int64_t>(entry.bytes.u64(length - 8u)) : 0;
}

// A row of $AttrDef (its bytes).
struct NtfsAttrDefView {
    plm::ByteView bytes;

    uint32_t Type() const { return bytes.u32(ntfsfield::attrdef::kType); }
    uint32_t Flags() const { return bytes.u32(ntfsfield::attrdef::kFlags); }
    int64_t MinimumSize() const { return static_cast<int64_t>(bytes.u64(ntfsfield::attrdef::kMinimumSize)); }
    int64_t MaximumSize() const { return static_cast<int64_t>(bytes.u64(ntfsfield::attrdef::kMaximumSize)); }
};

// The fields of a $FILE_NAME value read in place (its bytes).
struct NtfsFileNameView {
    plm::ByteView bytes;

    uint64_t ParentReference() const { return bytes.u64(ntfsfield::filename::kParentReference); }
    uint32_t FileAttributes() const { return bytes.u32(ntfsfield::filename::kFileAttributes); }
    uint8_t NameLength() const { return bytes.u8(ntfsfield::filename::kNameLength); }
    uint8_t NameSpace() const { return bytes.u8(ntfsfield::filename::kNameSpace); }
};

// The setters over the header of the record at `record`, which the caller
// holds whole.
inline NtfsRecordHeaderSetter NtfsRecordHeaderSetterOf(uint8_t* record) {
    return {NtfsFieldSpan(record, ntfsfield::record::kHeaderBytes)};
}
// The setters over the attribute record at `a`, whose `length` bytes the
// caller holds.
inline NtfsAttributeSetter NtfsAttributeSetterOf(uint8_t* a, uint32_t length) {
    return {NtfsFieldSpan(a, length)};
}
// The setters over the attribute record at `a`, which the caller has checked
// lies whole inside its record: bounded by its own length.
inline NtfsAttributeSetter NtfsCheckedAttributeSetter(uint8_t* a) {
    return NtfsAttributeSetterOf(a, plm::ByteView(a, ntfsfield::attr::kCommonHeader).u32(ntfsfield::attr::kLength));
}
// The setters over the attribute-list entry at `entry`, whose fixed fields
// the caller holds.
inline NtfsListEntrySetter NtfsListEntrySetterOf(uint8_t* entry) {
    return {NtfsFieldSpan(entry, ntfsfield::listentry::kHeaderBytes)};
}

// The update sequence number: the array's first unit, where the header's
// offset puts it (reads 0, and is not written, outside the record).
inline uint16_t NtfsUpdateSequenceNumber(plm::ByteView record) {
    return record.u16(record.u16(ntfsfield::record::kUsaOffset));
}
inline bool SetNtfsUpdateSequenceNumber(const NtfsFieldSpan& record, uint16_t usn) {
    return record.Put16(record.View().u16(ntfsfield::record::kUsaOffset), usn);
}

// A name of UTF-16 units lying in place at `at` in bytes the caller holds
// (an attribute's, a list entry's), little-endian as on every host.
inline const char16_t* NtfsNameAt(const uint8_t* at) { return reinterpret_cast<const char16_t*>(at); }

// --- The tools' fields (ntfs/tools: formatter, resize, label, browser) ---

// The boot sector's bytes a tool reads and rewrites.
constexpr uint32_t kNtfsBootSectorBytes = 512;

// The boot sector fields a tool reads before it rewrites them.
struct NtfsBootSectorView {
    plm::ByteView bytes;

    uint32_t Checksum() const { return bytes.u32(ntfsfield::boot::kChecksum); }
    // The sum the checksum field holds: the u32 words before it.
    uint32_t ChecksumOfWords() const {
        uint32_t sum = 0;
        for (uint32_t at = 0; at < ntfsfield::boot::kChecksum; at += 4) sum += bytes.u32(at);
        return sum;
    }
};

// A row of $AttrDef (its name, UTF-16 from the start, is copied in whole).
struct NtfsAttrDefSetter {
    NtfsFieldSpan span;

    bool SetType(uint32_t v) const { return span.Put32(ntfsfield::attrdef::kType, v); }
    bool SetCollationRule(uint32_t v) const { return span.Put32(ntfsfield::attrdef::kCollationRule, v); }
    bool SetFlags(uint32_t v) const { return span.Put32(ntfsfield::attrdef::kFlags, v); }
    bool SetMinimumSize(int64_t v) const {
        return span.Put64(ntfsfield::attrdef::kMinimumSize, static_cast<uint64_t>(v));
    }
    bool SetMaximumSize(int64_t v) const {
        return span.Put64(ntfsfield::attrdef::kMaximumSize, static_cast<uint64_t>(v));
    }
};

struct NtfsIndexRootSetter {
    NtfsFieldSpan span;

    bool SetIndexedType(uint32_t v) const { return span.Put32(ntfsfield::indexroot::kIndexedType, v); }
    bool SetCollationRule(uint32_t v) const { return span.Put32(ntfsfield::indexroot::kCollationRule, v); }
    bool SetBlockSize(uint32_t v) const { return span.Put32(ntfsfield::indexroot::kBlockSize, v); }
    bool SetClustersPerBlock(uint8_t v) const { return span.Put8(ntfsfield::indexroot::kClustersPerBlock, v); }
};

// An index header (its offsets count from the header).
struct NtfsIndexHeaderSetter {
    NtfsFieldSpan span;

    bool SetFirstEntry(uint32_t v) const { return span.Put32(ntfsfield::index::kFirstEntry, v); }
    bool SetBytesInUse(uint32_t v) const { return span.Put32(ntfsfield::index::kBytesInUse, v); }
    bool SetBytesAllocated(uint32_t v) const { return span.Put32(ntfsfield::index::kBytesAllocated, v); }
    bool SetNodeFlags(uint8_t v) const { return span.Put8(ntfsfield::index::kNodeFlags, v); }
};

// An index entry: a file-name index's entry holds the file's reference where
// a view index's holds its data's offset and length.
struct NtfsIndexEntrySetter {
    NtfsFieldSpan span;

    bool SetData(uint64_t v) const { return span.Put64(ntfsfield::index::kEntryData, v); }
    bool SetDataOffset(uint16_t v) const { return span.Put16(ntfsfield::index::kEntryDataOffset, v); }
    bool SetDataLength(uint16_t v) const { return span.Put16(ntfsfield::index::kEntryDataLength, v); }
    bool SetLength(uint16_t v) const { return span.Put16(ntfsfield::index::kEntryLength, v); }
    bool SetKeyLength(uint16_t v) const { return span.Put16(ntfsfield::index::kEntryKeyLength, v); }
    bool SetFlags(uint16_t v) const { return span.Put16(ntfsfield::index::kEntryFlags, v); }
};

// The VCN of the child node an index entry points to: its last 8 bytes (the
// entry's span, at least its length long).
inline bool SetNtfsIndexEntryChildVcn(const NtfsFieldSpan& entry, int64_t vcn) {
    const uint16_t length = entry.View().u16(ntfsfield::index::kEntryLength);
    return length >= 8 && entry.Put64(length - 8u, static_cast<uint64_t>(vcn));
}

// --- The engine's reads (ntfs/volume): a record's signature, the $LogFile restart page, a boot sector's
// FAT fields, $VOLUME_NAME and $FILE_NAME names ---

namespace ntfsfield {
namespace record {
// "FILE", "INDX" or "BAAD"; "RSTR", "CHKD" or "RCRD" in $LogFile, all ones in a page never written
constexpr uint32_t kSignature = 0x00;
}  // namespace record
}  // namespace ntfsfield

// The four bytes that open a multi-sector record, as a little-endian number.
inline uint32_t NtfsRecordSignature(plm::ByteView record) { return record.u32(ntfsfield::record::kSignature); }

// One client record of a restart area's client array (its bytes).
struct NtfsLogClientView {
    plm::ByteView bytes;

    uint16_t PrevClient() const { return bytes.u16(ntfsfield::logfile::kClientPrev); }
    uint16_t NextClient() const { return bytes.u16(ntfsfield::logfile::kClientNext); }
};

// A $LogFile restart area (the page's bytes from the area on; its offsets count from there).
struct NtfsRestartAreaView {
    plm::ByteView bytes;

    uint64_t CurrentLsn() const { return bytes.u64(ntfsfield::logfile::kAreaCurrentLsn); }
    uint16_t Clients() const { return bytes.u16(ntfsfield::logfile::kAreaClients); }
    uint16_t FreeList() const { return bytes.u16(ntfsfield::logfile::kAreaFreeList); }
    uint16_t InUseList() const { return bytes.u16(ntfsfield::logfile::kAreaInUseList); }
    uint16_t Flags() const { return bytes.u16(ntfsfield::logfile::kAreaFlags); }
    uint32_t SeqNumberBits() const { return bytes.u32(ntfsfield::logfile::kAreaSeqNumberBits); }
    uint16_t Length() const { return bytes.u16(ntfsfield::logfile::kAreaLength); }
    uint16_t ClientArray() const { return bytes.u16(ntfsfield::logfile::kAreaClientArray); }
    uint64_t FileSize() const { return bytes.u64(ntfsfield::logfile::kAreaFileSize); }
    uint16_t RecordHeaderLength() const { return bytes.u16(ntfsfield::logfile::kAreaRecordHeaderLength); }
    uint16_t PageDataOffset() const { return bytes.u16(ntfsfield::logfile::kAreaPageDataOffset); }
};

// A $LogFile restart page (its bytes): its header, and the restart area where the header puts it.
struct NtfsRestartPageView {
    plm::ByteView bytes;

    uint32_t Magic() const { return NtfsRecordSignature(bytes); }
    uint16_t UsaOffset() const { return bytes.u16(ntfsfield::record::kUsaOffset); }
    uint16_t UsaCount() const { return bytes.u16(ntfsfield::record::kUsaCount); }
    uint64_t ChkdskLsn() const { return bytes.u64(ntfsfield::logfile::kChkdskLsn); }
    uint32_t SystemPageSize() const { return bytes.u32(ntfsfield::logfile::kSystemPageSize); }
    uint32_t LogPageSize() const { return bytes.u32(ntfsfield::logfile::kLogPageSize); }
    uint16_t RestartAreaOffset() const { return bytes.u16(ntfsfield::logfile::kRestartAreaOffset); }
    int16_t MinorVersion() const { return static_cast<int16_t>(bytes.u16(ntfsfield::logfile::kMinorVersion)); }
    int16_t MajorVersion() const { return static_cast<int16_t>(bytes.u16(ntfsfield::logfile::kMajorVersion)); }
    // Empty when the offset lies past the page: every field then reads 0.
    NtfsRestartAreaView Area() const { return {bytes.From(RestartAreaOffset())}; }
};

// The boot sector fields only FAT uses, which an NTFS boot sector keeps 0.
struct NtfsBootSectorFatFieldsView {
    plm::ByteView bytes;

    uint16_t ReservedSectors() const { return bytes.u16(ntfsfield::boot::kReservedSectors); }
    uint8_t FatCount() const { return bytes.u8(ntfsfield::boot::kFatCount); }
    uint16_t RootEntries() const { return bytes.u16(ntfsfield::boot::kRootEntries); }
    uint16_t Sectors16() const { return bytes.u16(ntfsfield::boot::kSectors16); }
    uint16_t SectorsPerFat() const { return bytes.u16(ntfsfield::boot::kSectorsPerFat); }
    uint32_t Sectors32() const { return bytes.u32(ntfsfield::boot::kSectors32); }
};

// A $VOLUME_NAME value: UTF-16 units, no count of its own (its bytes).
struct NtfsVolumeNameView {
    plm::ByteView bytes;

    size_t Units() const { return bytes.size() / 2; }
    char16_t Unit(size_t i) const { return static_cast<char16_t>(bytes.u16(2 * uint64_t(i))); }
};

// The i-th UTF-16 unit of a $FILE_NAME value's name (0 outside its bytes).
inline char16_t NtfsFileNameUnit(const NtfsFileNameView& value, uint32_t i) {
    return static_cast<char16_t>(value.bytes.u16(ntfsfield::filename::kName + 2 * uint64_t(i)));
}

// --- The checker's fields (ntfs/tools/NtfsChecker): an attribute header read as stored ---

namespace ntfsfield {
namespace attr {
constexpr uint32_t kResidentReserved = 0x17;  // the byte after the resident flags, 0
}  // namespace attr
}  // namespace ntfsfield

// An attribute record's header fields as they are stored, over the bytes the
// caller gives: not cut to the attribute's own length, so that a checker can
// report a short attribute and still examine its header (a field past the
// bytes reads 0). NtfsAttribute is the view of an attribute that fits.
struct NtfsAttributeHeaderView {
    plm::ByteView bytes;

    uint32_t Type() const { return bytes.u32(ntfsfield::attr::kType); }
    uint32_t Length() const { return bytes.u32(ntfsfield::attr::kLength); }
    // 0 resident, 1 non-resident; any other value is damage.
    uint8_t NonResident() const { return bytes.u8(ntfsfield::attr::kNonResident); }
    uint8_t NameLength() const { return bytes.u8(ntfsfield::attr::kNameLength); }
    uint16_t NameOffset() const { return bytes.u16(ntfsfield::attr::kNameOffset); }
    uint16_t Flags() const { return bytes.u16(ntfsfield::attr::kFlags); }
    // resident
    uint32_t ValueLength() const { return bytes.u32(ntfsfield::attr::kValueLength); }
    uint16_t ValueOffset() const { return bytes.u16(ntfsfield::attr::kValueOffset); }
    uint8_t ResidentFlags() const { return bytes.u8(ntfsfield::attr::kResidentFlags); }
    uint8_t ResidentReserved() const { return bytes.u8(ntfsfield::attr::kResidentReserved); }
    // non-resident
    uint16_t MappingPairsOffset() const { return bytes.u16(ntfsfield::attr::kMappingPairsOffset); }
    uint8_t CompressionUnit() const { return bytes.u8(ntfsfield::attr::kCompressionUnit); }
};

// The common header of an attribute record, whose first bytes up to the
// resident or non-resident fields the caller holds.
inline NtfsAttributeHeaderView NtfsAttributeCommonOf(const uint8_t* a) {
    return {plm::ByteView(a, ntfsfield::attr::kCommonHeader)};
}
