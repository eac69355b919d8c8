// One 128-byte block of a dynamic disk's LDM database. Records are read from
// their first block only; every field is checked to lie inside the block
// before it is read, and a variable-width number longer than 8 bytes makes
// the record unreadable, so a damaged database can only make records be
// passed over.
//
// Layout: "VBLK" at 0, record type at 0x13 (0x32 component, 0x33 partition,
// 0x34 and 0x44 disk, 0x51 volume), data length (big-endian) at 0x14, then
// from 0x18 the object id (a length byte and that many big-endian bytes), the
// name (a length byte and its characters) and the type's own fields.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ByteView.h"

constexpr size_t kVblkBytes = 128;
// Disk identifiers are compared on their first 32 characters (a GUID's text).
constexpr size_t kComparedIdCharacters = 32;

class VblkBlock {
public:
    static constexpr uint8_t kComponent = 0x32;
    static constexpr uint8_t kPartition = 0x33;
    static constexpr uint8_t kDiskText = 0x34;
    static constexpr uint8_t kDiskBinary = 0x44;
    static constexpr uint8_t kVolume = 0x51;

    // `block` must hold the 128 bytes; a shorter view reads as zeros past its end.
    explicit VblkBlock(plm::ByteView block) : m_b(block.Sub(0, kVblkBytes)) {}

    // The block's 128 bytes (null for a view that was too short).
    const uint8_t* Data() const { return m_b.data(); }
    bool IsVblk() const { return m_b.Matches(0, "VBLK", 4); }
    uint8_t Type() const { return m_b.u8(0x13); }
    uint32_t GroupNumber() const { return m_b.u32be(0x08); }
    uint32_t DataLength() const { return m_b.u32be(0x14); }

    bool ObjectId(uint64_t& id) const;

    struct Partition {
        uint64_t objectId = 0;
        uint64_t start = 0;  // relative to the logical disk
        uint64_t size = 0;
        uint64_t componentId = 0;
        uint64_t diskId = 0;
    };
    bool ReadPartition(Partition& out) const;

    struct Component {
        uint64_t objectId = 0;
        uint64_t volumeId = 0;  // the parent volume
    };
    bool ReadComponent(Component& out) const;

    // A disk record's object id and the first 32 characters of its identifier
    // (a GUID's text; the binary form is turned into that text).
    bool ReadDisk(uint64_t& objectId, std::string& identifier32) const;

    // The drive letter a volume record remembers: the last letter from b to y
    // (either case) followed by a colon in the record's data; 0 for none.
    char DriveLetterHint() const;

private:
    // A variable-width number at `at`; `next` receives the offset after it.
    bool Number(uint64_t at, uint64_t& value, uint64_t& next) const;
    // Skips a variable-width text at `at`.
    bool SkipText(uint64_t at, uint64_t& next) const;
    // The offset right after the object id and the name.
    bool AfterName(uint64_t& at) const;

    plm::ByteView m_b;
};
