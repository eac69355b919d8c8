/*
 * Decodes NTFS structures from bytes already in memory: boot sector geometry and record size, the
 * "FILE" and "INDX" signatures, the update-sequence fix-up in a strict and a salvaging form,
 * resident attribute values, mapping pairs, and the $FILE_NAME and $STANDARD_INFORMATION values.
 * Fields are read through plm::ByteView checks, so a short block yields false, an empty view or a
 * Damaged end rather than a read past the buffer. A record is fixed up before its fields are
 * decoded. StoreNtfsName and StoreNtfsTimes then turn decoded values into an entry's fixed-size
 * fields.
 */
#include "engine/NtfsRecords.h"

#include <cstring>

#include "common/CompareNoCase.h"
#include "engine/NodeAttributes.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace {

constexpr uint32_t kStride = 512;  // the fix-up stride, whatever the sector size

// v & (v - 1) clears the lowest set bit, so only a single set bit leaves zero: 8 & 7 is 0 (true),
// 6 & 5 is 4 (false); zero is rejected before the test.
bool PowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

} // namespace

// All fields are copied before any check, and the record size is cleared first, so a rejected
// sector still leaves nMftRecordBytes 0.
int DecodeNtfsBootSector(plm::ByteView s, NtfsBootSector& boot) {
    std::memset(boot.szOemName, 0, sizeof boot.szOemName);
    s.Copy(0x03, boot.szOemName, sizeof boot.szOemName);
    boot.nBytesPerSector = s.u16(0x0B);
    boot.nSectorsPerCluster = s.u8(0x0D);
    boot.nMedia = s.u8(0x15);
    boot.qwTotalSectors = s.u64(0x28);
    boot.qwMftCluster = s.u64(0x30);
    boot.qwMftMirrCluster = s.u64(0x38);
    boot.nClustersPerMftRecord = static_cast<int32_t>(s.u32(0x40));
    boot.nClustersPerIndexBlock = static_cast<int32_t>(s.u32(0x44));
    boot.nMftRecordBytes = 0;

    // Both factors are widened to 64 bits, so their product cannot overflow; 512 bytes × 8 sectors
    // gives a 4,096-byte cluster.
    const uint64_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint64_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    if (bps == 0 || bps % 128 != 0) return -1;
    if (!PowerOfTwo(spc)) return -1;
    const uint64_t cluster = bps * spc;
    // With the 409,600-byte buffer, 4,096 × 128 = 524,288 is rejected.
    if (cluster > kNtfsBufferBytes) return -1;

    // The byte at 0x40 taken as signed: negative gives 2^-b bytes, otherwise
    // the 32-bit value counts clusters.
    const int8_t b = static_cast<int8_t>(s.u8(0x40));
    uint64_t record;
    // A byte of 0xF6 is -10 and gives 1,024 bytes; 0xF4 gives 4,096.
    if (b < 0) {
        if (-b < 8 || -b > 18) return -1;  // 256 bytes to 256 KiB
        record = uint64_t(1) << -b;
    } else {
        // The whole 32-bit field is used, so stray upper bytes give a large size that the next
        // check rejects.
        record = uint64_t(static_cast<uint32_t>(boot.nClustersPerMftRecord)) * cluster;
    }
    if (record == 0 || record % 256 != 0 || record > kNtfsBufferBytes) return -1;
    boot.nMftRecordBytes = static_cast<int32_t>(record);
    return 0;
}

// 0 when either field is 0; ReadMftExtentsAt refuses that geometry.
uint64_t NtfsClusterBytes(const NtfsBootSector& boot) {
    return uint64_t(static_cast<uint32_t>(boot.nBytesPerSector)) * static_cast<uint32_t>(boot.nSectorsPerCluster);
}

// A sector size below 512, including 0 from an undecoded boot sector, reads in 512-byte units.
uint32_t NtfsSectorUnit(const NtfsBootSector& boot) {
    const uint32_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    return bps >= 512 ? bps : 512;
}

// Has(0, 4) keeps the four-byte comparison inside the block.
bool IsNtfsFileRecord(plm::ByteView block) {
    return block.Has(0, 4) && CompareNoCaseN(reinterpret_cast<const char*>(block.data()), "FILE", 4);
}

bool IsNtfsIndexBlock(plm::ByteView block) {
    return block.Has(0, 4) && CompareNoCaseN(reinterpret_cast<const char*>(block.data()), "INDX", 4);
}

// Strict form: the array count must match the block exactly and the first mismatching stride ends
// it, leaving the strides before it already restored.
bool ApplyNtfsFixup(uint8_t* block, uint32_t size) {
    plm::ByteView v(block, size);
    uint16_t offset = 0, count = 0;
    if (!v.U16(4, offset) || !v.U16(6, count)) return false;
    // One sequence number plus one saved pair per stride, for every stride.
    if (count == 0 || uint64_t(count - 1) * kStride != size) return false;
    if (!v.Has(offset, uint64_t(count) * 2)) return false;
    const uint8_t usn0 = block[offset], usn1 = block[offset + 1];
    // For a 1,024-byte record (count 3) the checked pairs end strides at 510 and 1,022, and each
    // is replaced by the saved pair at offset + 2 and offset + 4.
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t end = i * kStride - 2;
        if (block[end] != usn0 || block[end + 1] != usn1) return false;
        block[end] = block[offset + 2 * i];
        block[end + 1] = block[offset + 2 * i + 1];
    }
    return true;
}

// Unlike ApplyNtfsFixup, the count need not match the size: `whole` starts false on a mismatch,
// yet every stride the array and the block both cover is still repaired.
bool ApplyNtfsFixupSalvaging(uint8_t* block, uint32_t size) {
    plm::ByteView v(block, size);
    uint16_t offset = 0, count = 0;
    if (!v.U16(4, offset) || !v.U16(6, count) || count == 0 || !v.Has(offset, uint64_t(count) * 2)) return false;
    const uint8_t usn0 = block[offset], usn1 = block[offset + 1];
    bool whole = uint64_t(count - 1) * kStride == size;
    // The second bound skips array entries for strides past the block, e.g. count 9 on a
    // 1,024-byte record repairs only strides 1 and 2.
    for (uint32_t i = 1; i < count && uint64_t(i) * kStride <= size; ++i) {
        const uint32_t end = i * kStride - 2;
        // The saved pair lies in the array, which may itself sit in a stride
        // repaired before: each pair is read before its own stride changes.
        if (block[end] != usn0 || block[end + 1] != usn1) {
            // A mismatching stride is left as read, and the walk goes on to the rest.
            whole = false;
            continue;
        }
        block[end] = block[offset + 2 * i];
        block[end + 1] = block[offset + 2 * i + 1];
    }
    return whole;
}

// Length at 0x10 and offset at 0x14 are relative to the attribute's start; a non-resident
// attribute has no value here.
plm::ByteView NtfsAttribute::Value() const {
    uint32_t length = 0;
    uint16_t offset = 0;
    if (nonResident || !bytes.U32(0x10, length) || !bytes.U16(0x14, offset)) return plm::ByteView();
    return bytes.Sub(offset, length);
}

bool NtfsAttribute::RealSize(uint64_t& size) const { return nonResident && bytes.U64(0x30, size); }

// Example: a one-byte offset 0xF0 has two digits, so v becomes 0x100 - 0xF0 = 16. An L-byte value
// with its top bit set always has 2L digits.
int NegateRunOffset(uint64_t* v) {
    unsigned digits = 1;
    for (uint64_t x = *v >> 4; x; x >>= 4) ++digits;
    // 16^16 is 2^64, which wraps to 0: the magnitude of an 8-byte offset is -v.
    const uint64_t power = digits >= 16 ? 0 : uint64_t(1) << (4 * digits);
    *v = power - *v;
    return 1;
}

// Each header's low nibble counts length bytes and its high nibble offset bytes. Sparse runs leave
// `previous` unchanged. Example: 11 08 20 gives 8 clusters at 32; then 11 04 F0 gives 4 clusters
// at 32 - 16 = 16. Each pass advances at least two bytes, so the list ends at a terminating header
// or at Damaged.
NtfsRunlistEnd DecodeNtfsRunlist(plm::ByteView attribute, uint64_t offset, std::vector<NtfsRun>& runs) {
    uint64_t previous = 0;  // start of the last run that has clusters
    for (;;) {
        uint8_t h = 0;
        if (!attribute.U8(offset, h)) return NtfsRunlistEnd::Damaged;
        const unsigned lengthBytes = h & 0x0F, offsetBytes = h >> 4;
        // 0 ends the list; a header with no length or more than eight bytes
        // in a field (0xCC among them) cannot start a run and ends it too.
        if (h == 0 || lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8) return NtfsRunlistEnd::End;
        if (!attribute.Has(offset + 1, lengthBytes + offsetBytes)) return NtfsRunlistEnd::Damaged;
        NtfsRun run;
        attribute.UVar(offset + 1, lengthBytes, run.length);
        if (offsetBytes == 0) {
            run.sparse = true;
        } else {
            uint64_t v = 0;
            attribute.UVar(offset + 1 + lengthBytes, offsetBytes, v);
            // The sign is taken from the last offset byte, the most significant in little-endian
            // order.
            if (attribute.u8(offset + lengthBytes + offsetBytes) & 0x80) {
                NegateRunOffset(&v);
                run.start = previous - v;
            } else {
                run.start = previous + v;
            }
            previous = run.start;
        }
        runs.push_back(run);
        offset += 1 + lengthBytes + offsetBytes;
    }
}

// The parent reference keeps the record number in its low 48 bits and the sequence in the top 16.
// The length at 0x40 counts UTF-16 units, so a length of 8 needs bytes up to 0x52; that check also
// covers the reads at 0 and 0x41.
bool ParseNtfsFileName(plm::ByteView value, NtfsFileName& out) {
    uint8_t length = 0;
    if (!value.U8(0x40, length) || !value.Has(0x42, uint64_t(length) * 2)) return false;
    const uint64_t reference = value.u64(0);
    out.parentRecord = reference & 0xFFFFFFFFFFFFull;
    out.parentSequence = static_cast<uint16_t>(reference >> 48);
    out.nameSpace = value.u8(0x41);
    out.name.resize(length);
    for (unsigned i = 0; i < length; ++i) out.name[i] = static_cast<char16_t>(value.u16(0x42 + 2 * i));
    return true;
}

// 0x20 bytes cover all three values; the value at 0x10 is not used.
bool ParseNtfsTimes(plm::ByteView value, uint64_t& created, uint64_t& modified, uint64_t& accessed) {
    if (!value.Has(0, 0x20)) return false;
    created = value.u64(0x00);
    modified = value.u64(0x08);
    accessed = value.u64(0x18);
    return true;
}

namespace {

// The longest prefix of `text` whose conversion takes at most `limit` bytes.
std::string OemPrefix(const char16_t* text, size_t length, size_t limit) {
    // One UTF-16 unit is dropped from the end and the rest converted again until it fits; the
    // result may be empty.
    std::string out = plm::FromUtf16(text, length, plm::CodePage::Oem);
    while (out.size() > limit && length > 0) {
        --length;
        out = plm::FromUtf16(text, length, plm::CodePage::Oem);
    }
    return out;
}

} // namespace

// Both fields are zeroed first. Because the name is cut at 259 bytes, at least one terminating
// zero always remains, while the extension may fill all five bytes.
void StoreNtfsName(const std::u16string& name, char (&szName)[260], char (&szExt)[5]) {
    std::memset(szName, 0, sizeof szName);
    std::memset(szExt, 0, sizeof szExt);
    // An embedded zero ends the name, as it would end the system's string.
    size_t length = 0;
    while (length < name.size() && name[length] != 0) ++length;
    const std::string oem = OemPrefix(name.data(), length, sizeof szName - 1);
    std::memcpy(szName, oem.data(), oem.size());

    // Only a dot after the last separator counts: "a.b.txt" gives "txt", "dir.d\file" no
    // extension, and "abc." an empty one.
    size_t base = 0;
    for (size_t i = 0; i < length; ++i)
        if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':') base = i + 1;
    size_t dot = std::u16string::npos;
    for (size_t i = base; i < length; ++i)
        if (name[i] == u'.') dot = i;
    if (dot == std::u16string::npos) return;
    const std::string ext = OemPrefix(name.data() + dot + 1, length - dot - 1, sizeof szExt);
    std::memcpy(szExt, ext.data(), ext.size());
}

// Created fills 0 to 5, modified 6 to 11, accessed 12 to 14 (year, month and day only); zeroing
// first leaves a failed conversion at 0.
void StoreNtfsTimes(uint64_t created, uint64_t modified, uint64_t accessed, int32_t* anTimes) {
    std::memset(anTimes, 0, kTimeValues * sizeof(int32_t));
    // The first `count` of year, month, day, hour, minute, second.
    const auto store = [](uint64_t fileTime, int32_t* out, size_t count) {
        plm::LocalTime t;
        if (!plm::FileTimeToLocal(fileTime, t)) return;
        const int32_t v[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
        std::memcpy(out, v, count * sizeof(int32_t));
    };
    store(created, anTimes, 6);
    store(modified, anTimes + 6, 6);
    store(accessed, anTimes + 12, 3);
}
