// Partition tables written by other systems and tools (unpacked by
// scripts/realdata.sh into the build folder's realdata/).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/disk/DiskFixture.h"

namespace {

using dtst::Row;

class RealImages : public dtst::DiskTest {
protected:
    // Attaches the unpacked image as disk 0; false (the test skips) when it is absent.
    bool AttachImage(const std::string& file) {
        std::string path = tst::BinaryDir() + "/realdata/" + file;
        if (GetFileAttributesA(tst::SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
        Attach(tb::DiskMapFile().Disk(0, path));
        return true;
    }
};

// A whole disk whose first extended table was edited to hold a second logical
// drive and the link in its third entry: three primaries, three logical drives,
// all FAT16, and nothing beyond the disk's 312,480 sectors.
TEST_F(RealImages, ExtendedTableWithThreeEntries) {
    ATTACH_OR_SKIP("1-extend-part/ext-part-test-2.dd");
    Scan();
    const std::vector<Row> want = {
        {63, 52415, 52353, kKindPrimary, "FAT16"},         {52416, 104831, 52416, kKindPrimary, "FAT16"},
        {104832, 157247, 52416, kKindPrimary, "FAT16"},    {157311, 209663, 52353, kKindLogical, "FAT16"},
        {209727, 262079, 52353, kKindLogical, "FAT16"},    {262143, 312479, 50337, kKindLogical, "FAT16"},
    };
    EXPECT_EQ(want, dtst::ListOf(0));
    EXPECT_EQ(312480u, g_Partition.GetDiskSectorCount(0));
    EXPECT_EQ(6, counter.load());
}

TEST_F(RealImages, ExtendedPartitionAsFirstPrimary) {
    ATTACH_OR_SKIP("mbr-512-p1e2.bin");
    Scan();
    const std::vector<Row> want = {
        {2, 512, 511, kKindLogical, "Ext3"},
        {514, 1024, 511, kKindLogical, "Ext3"},
        {1025, 2047, 1023, kKindPrimary, "Ext3"},
    };
    EXPECT_EQ(want, dtst::ListOf(0));
}

TEST_F(RealImages, PrimaryThenExtendedWithTwoLogicals) {
    ATTACH_OR_SKIP("mbr-512-p1e2_2.bin");
    Scan();
    const std::vector<Row> want = {
        {1, 64, 64, kKindPrimary, "Ext3"},
        {66, 100, 35, kKindLogical, "Ext3"},
        {102, 2047, 1946, kKindLogical, "Unformatted"},  // type 0x8E
    };
    EXPECT_EQ(want, dtst::ListOf(0));
}

// Made by Windows: three primaries and an extended partition with a chain of
// four EBRs, on 64 KiB boundaries, nothing formatted.
TEST_F(RealImages, WindowsMadeChainOfFourLogicalDrives) {
    ATTACH_OR_SKIP("mbr-win-512.raw");
    Scan();
    const std::vector<Row> want = {
        {128, 16511, 16384, kKindPrimary, "Unformatted"},    {16512, 32895, 16384, kKindPrimary, "Unformatted"},
        {32896, 49279, 16384, kKindPrimary, "Unformatted"},  {49408, 65791, 16384, kKindLogical, "Unformatted"},
        {65920, 82303, 16384, kKindLogical, "Unformatted"},  {82432, 98815, 16384, kKindLogical, "Unformatted"},
        {98944, 516735, 417792, kKindLogical, "Unformatted"},
    };
    EXPECT_EQ(want, dtst::ListOf(0));
    EXPECT_EQ(20, g_Partition.m_pDiskTable->aDisks[0].nLayoutCount);  // 4 slots + 4 per EBR
    EXPECT_EQ(7, g_Partition.m_pDiskTable->aDisks[0].nPartitionCount);
}

TEST_F(RealImages, GptWithThreePartitions) {
    ATTACH_OR_SKIP("gpt-512-3p.raw");
    Scan();
    EXPECT_EQ(kStyleGpt, g_anPartitionStyle[0]);
    const std::vector<Row> want = {
        {34, 64, 31, kKindGptReserved, "Unformatted", "(*)"},  // unknown, at sector 34
        {65, 128, 64, kKindGptPartition, "Unformatted", "(*)"},
        {129, 2014, 1886, kKindGptPartition, "Unformatted", "(*)"},  // EFI system, not formatted
    };
    EXPECT_EQ(want, dtst::ListOf(0));
    EXPECT_EQ(3, g_Partition.m_pDiskTable->aDisks[0].nLayoutCount);
}

} // namespace
