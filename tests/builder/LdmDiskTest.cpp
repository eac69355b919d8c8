// The dynamic-disk writer checked against the layout of the format, read
// here byte by byte: the header's big-endian fields, the database's fixed
// sectors and the records four to a sector after the VMDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/builder/LdmDisk.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/TestPaths.h"

namespace {

uint64_t Be(const std::vector<uint8_t>& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + i);
    return v;
}
std::string Text(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

TEST(LdmDisk, MbrDiskLayout) {
    std::string dir = tst::ScratchFolder("ldm_mbr");
    tb::SparseImage img(dir + "\\d.img", 100000 * 512);
    tb::LdmDisk l;
    l.Disk(0x403, "Disk1", l.header.diskId).SimpleVolume(0x1234567, 0x403, "Volume1", 10, 5000, "E:");
    l.WriteMbrDisk(img);

    std::vector<uint8_t> mbr = img.ReadSector(0);
    EXPECT_EQ(0x42, mbr[446 + 4]);
    EXPECT_EQ(63u, mbr[446 + 8] | mbr[446 + 9] << 8);
    EXPECT_EQ(0x55, mbr[510]);

    std::vector<uint8_t> h = img.Read(3072, 512);
    EXPECT_EQ("PRIVHEAD", Text(h, 0, 8));
    EXPECT_EQ(l.header.diskId, Text(h, 0x30, 36));
    EXPECT_EQ(0, h[0x30 + 36]);
    EXPECT_EQ(63u, Be(h, 0x11B, 8));
    EXPECT_EQ(100000u - 2048 - 63, Be(h, 0x123, 8));
    EXPECT_EQ(100000u - 2048, Be(h, 0x12B, 8));
    EXPECT_EQ(2048u, Be(h, 0x133, 8));

    const uint64_t db = 100000 - 2048;
    EXPECT_EQ("TOCBLOCK", Text(img.ReadSector(db + 1), 0, 8));
    EXPECT_EQ("TOCBLOCK", Text(img.ReadSector(db + 2), 0, 8));
    std::vector<uint8_t> vmdb = img.ReadSector(db + 17);
    EXPECT_EQ("VMDB", Text(vmdb, 0, 4));
    EXPECT_EQ(128u, Be(vmdb, 8, 4));

    // Disk, volume, component, partition: four blocks of the first record sector.
    std::vector<uint8_t> s = img.ReadSector(db + 18);
    const uint8_t types[4] = {0x34, 0x51, 0x32, 0x33};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("VBLK", Text(s, 128 * i, 4));
        EXPECT_EQ(types[i], s[128 * i + 0x13]);
    }
    // The partition record: id, name, 12 bytes, start, offset, size, component, disk.
    const size_t p = 3 * 128;
    EXPECT_EQ(4, s[p + 0x18]);
    EXPECT_EQ(0x1234569u, Be(s, p + 0x19, 4));
    size_t at = p + 0x1D;
    const size_t nameLength = s[at];
    EXPECT_EQ("Disk-Volume1", Text(s, at + 1, nameLength));
    at += 1 + nameLength + 12;
    EXPECT_EQ(10u, Be(s, at, 8));
    at += 16;
    EXPECT_EQ(2, s[at]);
    EXPECT_EQ(5000u, Be(s, at + 1, 2));
    EXPECT_EQ(4, s[at + 3]);
    EXPECT_EQ(0x1234568u, Be(s, at + 4, 4));
    EXPECT_EQ(2, s[at + 8]);
    EXPECT_EQ(0x403u, Be(s, at + 9, 2));
    EXPECT_EQ(at + 11 - p - 0x18, Be(s, p + 0x14, 4));  // the data length
    // The volume record ends in its drive letter.
    const size_t v = 128;
    size_t end = v + 0x18 + Be(s, v + 0x14, 4);
    EXPECT_EQ("E:", Text(s, end - 2, 2));
}

TEST(LdmDisk, GptDiskLayout) {
    std::string dir = tst::ScratchFolder("ldm_gpt");
    tb::SparseImage img(dir + "\\d.img", 100000 * 512);
    tb::LdmDisk l;
    l.header.logicalStart = 65570;
    l.WriteGptDisk(img);
    std::vector<uint8_t> h = img.ReadSector(34 + 2048 - 1);
    EXPECT_EQ("PRIVHEAD", Text(h, 0, 8));
    EXPECT_EQ(34u, Be(h, 0x12B, 8));
    EXPECT_EQ(65570u, Be(h, 0x11B, 8));
    EXPECT_EQ("VMDB", Text(img.ReadSector(34 + 17), 0, 4));
    // Metadata, reserved and data partitions in the entry array.
    std::vector<uint8_t> entries = img.Read(2 * 512, 3 * 128);
    const tb::Guid* types[3] = {&tb::GptDisk::kLdmMetadata, &tb::GptDisk::kMsReserved, &tb::GptDisk::kLdmData};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(types[i]->begin(), types[i]->end(), entries.begin() + 128 * i)) << i;
}

// A record longer than its block is cut at 128 bytes, as its first block.
TEST(LdmDisk, LongRecordsAreCutToTheirFirstBlock) {
    tb::LdmDisk l;
    l.Partition(1, std::string(120, 'x'), 0, 1, 2, 3);
    ASSERT_EQ(128u, l.Last().size());
    EXPECT_GT(Be(l.Last(), 0x14, 4), 128u - 0x18);
}

} // namespace
