// The NTFS on-disk layouts as the quick and full partition scans read them,
// below any file-system library: boot sector, MFT ("FILE") records with their
// update-sequence fix-up, attributes, runlists (mapping pairs), $FILE_NAME and
// $STANDARD_INFORMATION. Pure decoding over bytes already read; every read
// goes through plm::ByteView and ends cleanly at the end of the record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/NtfsBootSector.h"
#include "platform/ByteView.h"

// Bytes of the readers' buffers (the size of g_pIoBuffer): records are read
// into them, so a record or a cluster larger than this cannot be served.
constexpr uint32_t kNtfsBufferBytes = 409600;
// Records 0 to 26 hold the volume's own files; the scans never list them.
constexpr uint64_t kNtfsLastSystemRecord = 26;
constexpr uint64_t kNtfsRootRecord = 5;

constexpr uint32_t kNtfsStandardInformation = 0x10;
constexpr uint32_t kNtfsFileName = 0x30;
constexpr uint32_t kNtfsData = 0x80;
constexpr uint32_t kNtfsIndexRoot = 0x90;
constexpr uint32_t kNtfsIndexAllocation = 0xA0;
constexpr uint32_t kNtfsEndMarker = 0xFFFFFFFF;

constexpr uint8_t kNtfsDosNamespace = 2;

// Fills `boot` from a boot sector and computes the record size. Returns 0
// when the geometry is usable, -1 when it is not: bytes per sector 0 or not a
// multiple of 128; sectors per cluster 0 or not a power of two; a cluster or
// record larger than the readers' buffer; a record size exponent out of
// range or a record size that is not a multiple of 256. `boot` is filled in
// every case.
int DecodeNtfsBootSector(plm::ByteView sector, NtfsBootSector& boot);
uint64_t NtfsClusterBytes(const NtfsBootSector& boot);
// The unit the device is read in: the sector size, at least 512 bytes.
uint32_t NtfsSectorUnit(const NtfsBootSector& boot);

// "FILE" and "INDX", compared without regard to case.
bool IsNtfsFileRecord(plm::ByteView block);
bool IsNtfsIndexBlock(plm::ByteView block);

// Applies the update-sequence fix-up of a record or index block of `size`
// bytes in place, on every 512-byte stride, as the header's array offset
// (0x04) and count (0x06) describe it. False when the array does not fit the
// block, does not cover every stride, or a stride does not end with the
// sequence number: the block is damaged (its bytes may then be half repaired
// and must not be used).
bool ApplyNtfsFixup(uint8_t* block, uint32_t size);
// The fix-up of a record that is read for what it still holds: every stride
// that carries the sequence number is repaired, the others keep their bytes
// as read. False when some stride could not be repaired (or the array does
// not describe the block): the record is damaged, its fields may be wrong.
bool ApplyNtfsFixupSalvaging(uint8_t* block, uint32_t size);

// One attribute of a record, as the walk meets it.
struct NtfsAttribute {
    uint32_t offset = 0;    // in the record
    uint32_t type = 0;
    uint32_t length = 0;
    bool nonResident = false;
    uint8_t nameLength = 0;
    plm::ByteView bytes;    // the whole attribute, inside the record

    // Resident value (empty when it does not lie inside the attribute).
    plm::ByteView Value() const;
    // Non-resident: the real (data) size; false when the field is missing.
    bool RealSize(uint64_t& size) const;
    // Non-resident: where the mapping pairs start inside the attribute.
    uint32_t MappingPairsOffset() const { return bytes.u16(0x20); }
};

enum class NtfsWalkEnd {
    EndMarker,  // the four bytes FF FF FF FF
    Limit,      // the offset reached the limit (bytes in use)
    Damaged,    // an attribute that does not fit or does not advance
    Stopped,    // the visitor asked to stop
};

// Walks the attributes of a fixed-up record from the first-attribute offset
// (0x14) while the offset is below `limit` (clipped to the record). The walk
// ends at the end marker, and at an attribute whose length is 0, smaller than
// its header or runs past the record, so it always advances inside the record.
// `visit(const NtfsAttribute&)` returns false to stop.
template <class Visit>
NtfsWalkEnd WalkNtfsAttributes(plm::ByteView record, uint64_t limit, Visit visit) {
    if (limit > record.size()) limit = record.size();
    uint64_t at = record.u16(0x14);
    while (at < limit) {
        uint32_t type = 0, length = 0;
        if (!record.U32(at, type)) return NtfsWalkEnd::Damaged;
        if (type == kNtfsEndMarker) return NtfsWalkEnd::EndMarker;
        if (!record.U32(at + 4, length) || length < 0x10 || !record.Has(at, length)) return NtfsWalkEnd::Damaged;
        NtfsAttribute a;
        a.offset = static_cast<uint32_t>(at);
        a.type = type;
        a.length = length;
        a.bytes = record.Sub(at, length);
        a.nonResident = a.bytes.u8(8) != 0;
        a.nameLength = a.bytes.u8(9);
        if (!visit(static_cast<const NtfsAttribute&>(a))) return NtfsWalkEnd::Stopped;
        at += length;
    }
    return NtfsWalkEnd::Limit;
}

// One decoded run: `length` clusters from `start`, or a sparse run (no
// offset bytes: no clusters, reads as zeros; start 0).
struct NtfsRun {
    uint64_t start = 0;
    uint64_t length = 0;
    bool sparse = false;
};

enum class NtfsRunlistEnd {
    End,      // a header byte 0 (or one that cannot start a run, such as 0xCC)
    Damaged,  // a run whose bytes lie outside the attribute
};

// Decodes mapping pairs that start `offset` bytes into `attribute`,
// appending to `runs`. Lengths and offsets of up to 8 bytes each, in 64
// bits; offsets are signed and relative to the previous run that has
// clusters, so the first run's offset is its absolute start cluster.
NtfsRunlistEnd DecodeNtfsRunlist(plm::ByteView attribute, uint64_t offset, std::vector<NtfsRun>& runs);

// The magnitude of a negative run offset: v becomes 16^k - v (modulo 2^64),
// k the number of significant hexadecimal digits of v (v = 0 counts as one).
// For an offset of L bytes with its top bit set that is 256^L - v. Returns 1.
int NegateRunOffset(uint64_t* v);
inline int NegateRunOffsetB(uint64_t* v) { return NegateRunOffset(v); }
inline int NegateRunOffsetC(uint64_t* v) { return NegateRunOffset(v); }

// A $FILE_NAME value.
struct NtfsFileName {
    uint64_t parentRecord = 0;    // 48 bits
    uint16_t parentSequence = 0;
    uint8_t nameSpace = 0;        // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    std::u16string name;
};
bool ParseNtfsFileName(plm::ByteView value, NtfsFileName& out);

// $STANDARD_INFORMATION: creation, modification and last-access times.
bool ParseNtfsTimes(plm::ByteView value, uint64_t& created, uint64_t& modified, uint64_t& accessed);

// A name in the OEM code page into a 260-byte field (cut at a character
// boundary when it would not fit) and its extension into a 5-byte field: the
// part after the last dot that follows the last '\', '/' or ':', at most five
// bytes of whole characters, terminated only when shorter.
void StoreNtfsName(const std::u16string& name, char (&szName)[260], char (&szExt)[5]);

// The 15 time values of a node (created y/m/d/h/m/s, modified y/m/d/h/m/s,
// accessed y/m/d) from file times, in local time. A time that cannot be
// converted leaves its values 0.
void StoreNtfsTimes(uint64_t created, uint64_t modified, uint64_t accessed, int32_t* anTimes);
