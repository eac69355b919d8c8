// A fixed-up MFT record made by hand, attribute by attribute, for the tests
// of the attribute decoders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder/SparseImage.h"

namespace ntfs_test {

// Attributes are appended one after another from offset 0x38; each append moves the end marker and
// the bytes-in-use field so the record stays terminated.
class AttributeRecord {
public:
    // The signature, the first-attribute offset 0x38 at 0x14, and an end marker at 0x38 make a
    // record with no attributes yet; bytes in use stays 0 until the first Begin.
    explicit AttributeRecord(uint32_t size = 1024) : m_bytes(size, 0) {
        m_bytes[0] = 'F', m_bytes[1] = 'I', m_bytes[2] = 'L', m_bytes[3] = 'E';
        tb::PutU16(m_bytes, 0x14, kFirst);
        tb::PutU32(m_bytes, kFirst, 0xFFFFFFFF);
    }

    // A resident attribute holding `value`; returns its offset.
    uint32_t Resident(uint32_t type, const std::vector<uint8_t>& value, uint8_t nameLength = 0) {
        // The 0x18-byte resident header plus the value, rounded up to 8: a 10-byte value gives
        // 0x22, then 0x28.
        const uint32_t length = Align(0x18 + static_cast<uint32_t>(value.size()));
        const uint32_t at = Begin(type, length, false, nameLength);
        tb::PutU32(m_bytes, at + 0x10, static_cast<uint32_t>(value.size()));
        // The value starts straight after the header, and its length is stored at 0x10.
        tb::PutU16(m_bytes, at + 0x14, 0x18);
        tb::PutBytes(m_bytes, at + 0x18, value.data(), value.size());
        return at;
    }

    // A non-resident attribute with its mapping pairs; returns its offset.
    uint32_t NonResident(uint32_t type, const std::vector<uint8_t>& pairs, uint64_t lowestVcn = 0,
                         uint64_t realSize = 0, uint64_t initialized = 0, uint8_t nameLength = 0,
                         uint16_t flags = 0, uint8_t unit = 0) {
        // The mapping pairs follow the 0x40-byte header; the total is rounded up to 8.
        const uint32_t length = Align(0x40 + static_cast<uint32_t>(pairs.size()));
        const uint32_t at = Begin(type, length, true, nameLength);
        tb::PutU16(m_bytes, at + 0x0C, flags);
        tb::PutU64(m_bytes, at + 0x10, lowestVcn);
        tb::PutU16(m_bytes, at + 0x20, 0x40);
        m_bytes[at + 0x22] = unit;
        // The fields at 0x18 and 0x28 are not set and stay zero.
        tb::PutU64(m_bytes, at + 0x30, realSize);
        tb::PutU64(m_bytes, at + 0x38, initialized);
        tb::PutBytes(m_bytes, at + 0x40, pairs.data(), pairs.size());
        return at;
    }

    // A $FILE_NAME value: parent record, namespace, name.
    static std::vector<uint8_t> FileName(uint64_t parent, uint8_t nameSpace, const std::u16string& name) {
        std::vector<uint8_t> v(0x42 + 2 * name.size(), 0);
        tb::PutU64(v, 0, parent);
        // The length byte counts UTF-16 characters, so only the low 8 bits of the name's length
        // are kept.
        v[0x40] = static_cast<uint8_t>(name.size());
        v[0x41] = nameSpace;
        for (size_t i = 0; i < name.size(); ++i) tb::PutU16(v, 0x42 + 2 * i, name[i]);
        return v;
    }

    // The offset where the next attribute will go, which is also where the end marker sits.
    uint32_t End() const { return m_end; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    static constexpr uint32_t kFirst = 0x38;
    // Rounds up to a multiple of 8, e.g. 0x22 becomes 0x28.
    static uint32_t Align(uint32_t n) { return (n + 7) & ~7u; }

    uint32_t Begin(uint32_t type, uint32_t length, bool nonResident, uint8_t nameLength) {
        const uint32_t at = m_end;
        tb::PutU32(m_bytes, at, type);
        tb::PutU32(m_bytes, at + 4, length);
        m_bytes[at + 8] = nonResident ? 1 : 0;
        m_bytes[at + 9] = nameLength;
        m_end = at + length;
        tb::PutU32(m_bytes, m_end, 0xFFFFFFFF);
        // Bytes in use is the end marker's offset plus 8: after one attribute of 0x28 bytes, the
        // end is 0x60 and bytes in use is 0x68.
        tb::PutU32(m_bytes, 0x18, m_end + 8);
        return at;
    }

    std::vector<uint8_t> m_bytes;
    uint32_t m_end = kFirst;
};

} // namespace ntfs_test
