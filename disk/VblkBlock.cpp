/*
 * Reads the fields of one 128-byte VBLK record of the LDM database. Every reader starts from the
 * object id at 0x18 and walks forward by the length bytes of variable-width numbers and texts.
 * Each step fails on a field that does not fit the block, and a failed step makes the whole read
 * return false.
 */
#include "disk/VblkBlock.h"

#include <cstdio>

namespace {
constexpr uint64_t kObjectIdAt = 0x18;
// Record data reaching byte 512 or beyond makes DriveLetterHint give 0.
constexpr uint64_t kMaxDataEnd = 512;
}

bool VblkBlock::Number(uint64_t at, uint64_t& value, uint64_t& next) const {
    uint8_t n;
    // Up to 8 big-endian bytes fit 64 bits. For example, 02 01 2C gives 300, with `next` = at + 3.
    // A length of 0 gives 0.
    if (!m_b.U8(at, n) || n > 8 || !m_b.Has(at + 1, n)) return false;
    value = 0;
    for (uint8_t i = 0; i < n; ++i) value = (value << 8) | m_b.u8(at + 1 + i);
    next = at + 1 + n;
    return true;
}

bool VblkBlock::SkipText(uint64_t at, uint64_t& next) const {
    uint8_t n;
    // The length byte is the only check, so any length up to 255 is accepted if it fits the block.
    if (!m_b.U8(at, n) || !m_b.Has(at + 1, n)) return false;
    next = at + 1 + n;
    return true;
}

bool VblkBlock::ObjectId(uint64_t& id) const {
    uint64_t next;
    return Number(kObjectIdAt, id, next);
}

// The id's own `next` is where the name's length byte sits.
bool VblkBlock::AfterName(uint64_t& at) const {
    uint64_t id, name;
    return Number(kObjectIdAt, id, name) && SkipText(name, at);
}

bool VblkBlock::ReadPartition(Partition& out) const {
    uint64_t p, next;
    if (!ObjectId(out.objectId) || !AfterName(p)) return false;
    // 12 bytes not used, the start, the offset in the volume, then the size.
    if (!m_b.U64BE(p + 12, out.start) || !m_b.Has(p + 20, 8)) return false;
    // The 8 bytes at p + 20 are required but not read; the size, component id and disk id follow
    // as variable-width numbers.
    return Number(p + 28, out.size, next) && Number(next, out.componentId, next) && Number(next, out.diskId, next);
}

bool VblkBlock::ReadComponent(Component& out) const {
    uint64_t p, next, children;
    if (!ObjectId(out.objectId) || !AfterName(p)) return false;
    // The state text, the component type, 4 bytes, the child count, 16 bytes, the parent volume.
    if (!SkipText(p, next) || !m_b.Has(next, 5)) return false;
    // The type byte and the 4 bytes make the 5 skipped; the child count is read only to find the
    // offset after it.
    if (!Number(next + 5, children, next) || !m_b.Has(next, 16)) return false;
    return Number(next + 16, out.volumeId, next);
}

bool VblkBlock::ReadDisk(uint64_t& objectId, std::string& identifier32) const {
    uint64_t p;
    if (!ObjectId(objectId) || !AfterName(p)) return false;
    if (Type() == kDiskText) {
        // A length byte (not trusted) and the characters.
        if (!m_b.Has(p + 1, kComparedIdCharacters)) return false;
        // Exactly 32 characters are taken; the stored length byte is ignored.
        identifier32.assign(reinterpret_cast<const char*>(m_b.data() + p + 1), kComparedIdCharacters);
        return true;
    }
    if (Type() == kDiskBinary) {
        if (!m_b.Has(p, 16)) return false;
        std::string text;
        for (int i = 0; i < 16; ++i) {
            char hex[3];
            // Bytes are printed in stored order, with dashes after bytes 3, 5, 7 and 9. The
            // 36-character text is then cut to 32, dropping its last 4 hex digits.
            std::snprintf(hex, sizeof hex, "%02x", m_b.u8(p + i));
            text += hex;
            if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
        }
        identifier32 = text.substr(0, kComparedIdCharacters);
        return true;
    }
    return false;
}

char VblkBlock::DriveLetterHint() const {
    // The data ends at 0x18 + its length. For example, a length of 0x40 ends at 0x58 (88), and the
    // scan runs backward from there.
    uint64_t end = uint64_t(0x18) + DataLength();
    if (end >= kMaxDataEnd) return 0;  // a record longer than this is no volume record of ours
    // The scan never starts past the last byte of the block.
    uint64_t from = end < kVblkBytes ? end : kVblkBytes - 1;
    // The scan stops at 1 so that `i - 1` stays inside the block; a colon at byte 0 is never seen.
    for (uint64_t i = from; i >= 1; --i) {
        if (m_b.u8(i) != ':') continue;
        uint8_t c = m_b.u8(i - 1);
        // A and Z (either case) are never taken.
        if ((c >= 'b' && c <= 'y') || (c >= 'B' && c <= 'Y')) return static_cast<char>(c);
    }
    return 0;
}
