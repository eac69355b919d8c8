// Attribute records changed inside MFT record buffers (resize, room for a
// new record, resident values) on hand-made records, and the $AttrDef
// rules on a builder volume's table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ntfs/write/NtfsAttributeRecord.h"
#include "tests/ntfs/NtfsAttributeRecord.h"
#include "tests/ntfs/NtfsMountFixture.h"

namespace ntfsmt {
namespace {

uint32_t U32At(const Bytes& b, size_t at) { return plm::ByteView(b.data(), b.size()).u32(at); }

// A 1 KiB record with three resident attributes (0x10: 40 bytes at 0x38,
// 0x30: 32 bytes at 0x60, 0x80: 48 bytes at 0x80), 0xB8 bytes in use.
struct Record {
    Record(uint32_t allocated = 1024) {
        r.Resident(0x10, Bytes(16, 0x11));
        r.Resident(0x30, Bytes(8, 0x33));
        r.Resident(0x80, Bytes(24, 0x88));
        tb::PutU32(r.Bytes(), 0x1C, allocated);
    }
    uint8_t* At(uint32_t offset) { return r.Bytes().data() + offset; }
    uint32_t InUse() { return U32At(r.Bytes(), 0x18); }
    ntfs_test::AttributeRecord r;
};

TEST(NtfsAttributeRecordResize, MovesWhatFollowsOrRefuses) {
    const struct {
        uint32_t allocated, at, newLength;
        int result;
        int32_t error;
        uint32_t inUse;
    } cases[] = {
        {1024, 0x60, 0x20, 0, 0, 0xB8},               // its own length: nothing changes
        {1024, 0x60, 0x1B, 0, 0, 0xB8},               // rounded up to it
        {1024, 0x60, 0x41, 0, 0, 0xB8 + 0x28},        // grows to 0x48
        {1024, 0x38, 0x18, 0, 0, 0xB8 - 0x10},        // shrinks
        {1024, 0x80, 0, 0, 0, 0xB8 - 0x30},           // removed
        {0xC0, 0x60, 0x30, -1, kNtfsErrNoSpace, 0xB8},  // past the bytes allocated
        {0xB0, 0x60, 0x20, -1, kNtfsErrIo, 0xB8},     // bytes in use past the bytes allocated
        {1024, 0x30, 0x20, -1, kNtfsErrIo, 0xB8},     // before the first attribute
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.at << " " << c.newLength << " " << c.allocated);
        Record rec(c.allocated);
        const Bytes before = rec.r.Bytes();
        const Bytes following(rec.At(c.at) + U32At(before, c.at + 4), rec.At(0xB8));
        g_ntfs_errno = 0;
        EXPECT_EQ(c.result, ntfs_attr_record_resize(rec.r.Bytes().data(), rec.At(c.at), c.newLength));
        EXPECT_EQ(c.error, g_ntfs_errno);
        EXPECT_EQ(c.inUse, rec.InUse());
        if (c.result || c.inUse == 0xB8) {
            EXPECT_TRUE(before == rec.r.Bytes());
            continue;
        }
        const uint32_t length = (c.newLength + 7) & ~7u;
        if (length) {
            EXPECT_EQ(length, U32At(rec.r.Bytes(), c.at + 4));
        }
        // What followed now starts right after the new length, end marker included.
        EXPECT_EQ(0, std::memcmp(rec.At(c.at + length), following.data(), following.size()));
        for (uint32_t i = U32At(before, c.at + 4); i < length; ++i) EXPECT_EQ(0, *rec.At(c.at + i)) << i;
    }
}

TEST(NtfsAttributeRecordRoom, OpensAGapOrRefuses) {
    const struct {
        uint32_t allocated, position, size;
        int result;
        int32_t error;
        uint32_t gap;
    } cases[] = {
        {1024, 0x60, 0x13, 0, 0, 0x18},  // rounded up to 8
        {1024, 0xB0, 0x20, 0, 0, 0x20},  // at the end marker
        {1024, 0x60, 0, 0, 0, 0},
        {1024, 0x30, 8, -1, kNtfsErrInvalid, 0},  // before the first attribute
        {1024, 0xB8, 8, -1, kNtfsErrInvalid, 0},  // past the end marker
        {0xC0, 0xB0, 0x18, -1, kNtfsErrInvalid, 0},  // the gap would end past the bytes allocated
        {0xD0, 0x60, 0x20, -1, kNtfsErrNoSpace, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.position << " " << c.size);
        Record rec(c.allocated);
        const Bytes before = rec.r.Bytes();
        g_ntfs_errno = 0;
        EXPECT_EQ(c.result, ntfs_make_room_for_attr(rec.r.Bytes().data(), rec.At(c.position), c.size));
        EXPECT_EQ(c.error, g_ntfs_errno);
        EXPECT_EQ(0xB8 + c.gap, rec.InUse());
        EXPECT_EQ(0, std::memcmp(rec.At(c.position + c.gap), before.data() + c.position, 0xB8 - c.position));
        EXPECT_EQ(0, std::memcmp(rec.At(0x38), before.data() + 0x38, c.position > 0x38 ? c.position - 0x38 : 0));
    }
}

TEST(NtfsResidentValueResize, GrowsWithZerosShrinksAndRefusesDamage) {
    Record rec;
    uint8_t* data = rec.At(0x80);
    ASSERT_EQ(0, ntfs_resident_attr_value_resize(rec.r.Bytes().data(), data, 30));
    EXPECT_EQ(30u, U32At(rec.r.Bytes(), 0x80 + 0x10));
    EXPECT_EQ(0x38u, U32At(rec.r.Bytes(), 0x80 + 4));
    EXPECT_EQ(Bytes(24, 0x88), Bytes(data + 0x18, data + 0x18 + 24));
    EXPECT_EQ(Bytes(6, 0), Bytes(data + 0x18 + 24, data + 0x18 + 30));
    ASSERT_EQ(0, ntfs_resident_attr_value_resize(rec.r.Bytes().data(), data, 4));
    EXPECT_EQ(0x20u, U32At(rec.r.Bytes(), 0x80 + 4));
    EXPECT_EQ(0xA8u, rec.InUse());

    // No room: nothing changes.
    Record full(0xC0);
    const Bytes before = full.r.Bytes();
    EXPECT_EQ(-1, ntfs_resident_attr_value_resize(full.r.Bytes().data(), full.At(0x80), 64));
    EXPECT_EQ(kNtfsErrNoSpace, g_ntfs_errno);
    EXPECT_TRUE(before == full.r.Bytes());

    // A name placed after the value; a value that runs past its attribute.
    Record named;
    named.At(0x60)[9] = 1;
    tb::PutU16(named.r.Bytes(), 0x60 + 0x0A, 0x18);
    EXPECT_EQ(-1, ntfs_resident_attr_value_resize(named.r.Bytes().data(), named.At(0x60), 4));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    Record overrun;
    tb::PutU32(overrun.r.Bytes(), 0x60 + 0x10, 0x40);
    EXPECT_EQ(-1, ntfs_resident_attr_value_resize(overrun.r.Bytes().data(), overrun.At(0x60), 4));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
}

class NtfsAttrDefRules : public NtfsMountFixture {};

TEST_F(NtfsAttrDefRules, FollowTheVolumesTable) {
    tb::NtfsVolume v;
    ASSERT_NO_FATAL_FAILURE(ServeBuilt(v));
    ntfs_volume* vol = ntfs_mount(dev.get(), partitionOffset);
    ASSERT_NE(nullptr, vol);

    const uint8_t* data = ntfs_attr_find_in_attrdef(vol, 0x80);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0x80u, plm::ByteView(data, 160).u32(128));
    EXPECT_EQ(nullptr, ntfs_attr_find_in_attrdef(vol, 0x85));
    EXPECT_EQ(kNtfsErrNotFound, g_ntfs_errno);
    EXPECT_EQ(nullptr, ntfs_attr_find_in_attrdef(vol, 0));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);

    const struct {
        uint32_t type;
        int64_t size;
        int result;
        int32_t error;
    } bounds[] = {
        {0x80, 1 << 30, 0, 0},          {0x30, 0x44, 0, 0},
        {0x30, 0x43, -1, kNtfsErrRange},  // below the minimum
        {0x30, 0x243, -1, kNtfsErrRange},  // above the maximum
        {0x20, 0x40000, 0, 0},          {0x20, 0x40001, -1, kNtfsErrRange},
        {0x80, -1, -1, kNtfsErrInvalid}, {0x85, 8, -1, kNtfsErrNotFound},
    };
    for (const auto& b : bounds) {
        SCOPED_TRACE(testing::Message() << std::hex << b.type << " " << b.size);
        g_ntfs_errno = 0;
        EXPECT_EQ(b.result, ntfs_attr_size_bounds_check(vol, b.type, b.size));
        EXPECT_EQ(b.error, g_ntfs_errno);
    }
    const struct {
        uint32_t type;
        int resident, nonResident;
        int32_t nonResidentError;
    } residency[] = {
        {0x80, 0, 0, 0},
        {0x30, 0, -1, kNtfsErrAccess},
        {0x10, 0, -1, kNtfsErrAccess},
        {0xA0, -1, 0, 0},
        {0x85, 0, -1, kNtfsErrNotFound},
    };
    for (const auto& r : residency) {
        SCOPED_TRACE(testing::Message() << std::hex << r.type);
        EXPECT_EQ(r.resident, ntfs_attr_can_be_resident(vol, r.type));
        if (r.resident) {
            EXPECT_EQ(kNtfsErrAccess, g_ntfs_errno);
        }
        g_ntfs_errno = 0;
        EXPECT_EQ(r.nonResident, ntfs_attr_can_be_non_resident(vol, r.type));
        EXPECT_EQ(r.nonResidentError, g_ntfs_errno);
    }

    // The list's own bound holds before the table is asked.
    uint8_t* table = vol->attrDef;
    vol->attrDef = nullptr;
    EXPECT_EQ(-1, ntfs_attr_size_bounds_check(vol, 0x20, 0x40001));
    EXPECT_EQ(kNtfsErrRange, g_ntfs_errno);
    EXPECT_EQ(-1, ntfs_attr_can_be_resident(vol, 0x80));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    vol->attrDef = table;
    ntfs_umount(vol, partitionOffset);
}

} // namespace
} // namespace ntfsmt
