// The list of a GPT disk from the system's drive layout, and the one entry
// of a GPT disk on a system without GPT support.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/disk/DiskFixture.h"

namespace {

using dtst::BootSector;
using dtst::ListOf;
using dtst::Row;

// 255 × 63 = 16,065 sectors a cylinder; 2,000,000 / 16,065 gives 124 whole cylinders, and 124 ×
// 16,065 = 1,992,060.
constexpr uint64_t kGptTotal = 2000000;  // 124 cylinders: the cylinder end is 1,992,060

class GptList : public dtst::DiskTest {
protected:
    // The GPT is written first, then each given boot sector over its sector. sectorSize sets the
    // sector size of both the image and the disk map, so the 4 KiB case reads the same bytes.
    void MakeDisk(const tb::GptDisk& gpt, const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& boots = {},
                  uint64_t sectors = kGptTotal, uint32_t sectorSize = 512, const std::string& fault = "") {
        {
            tb::SparseImage img(Path("d0.img"), sectors * sectorSize, sectorSize);
            gpt.Write(img);
            for (auto& [sector, bytes] : boots) img.WriteSector(sector, bytes);
        }
        tb::DiskMapFile map;
        map.Disk(0, "d0.img", false, sectorSize);
        if (!fault.empty()) map.Fault(0, fault);
        Attach(map);
    }
};

// The reserved partition spans 262177 − 34 + 1 = 262,144 sectors and takes the reserved name. The
// NTFS row counts 1,900,000 − 264,192 + 1 = 1,635,809. Free space then runs from 1,900,001 to the
// disk's last sector.
TEST_F(GptList, WindowsLayoutWithReservedPartition) {
    tb::GptDisk gpt;
    gpt.Add(tb::GptDisk::kMsReserved, 34, 262177, u"Microsoft reserved partition")
        .Add(tb::GptDisk::kBasicData, 264192, 1900000, u"Basic data partition");
    MakeDisk(gpt, {{264192, BootSector("NTFS")}});
    Scan();
    EXPECT_EQ(kStyleGpt, g_anPartitionStyle[0]);
    const std::vector<Row> want = {
        {34, 262177, 262144, kKindGptReserved, "Unformatted", "(*)GPT reserved partition"},
        {264192, 1900000, 1635809, kKindGptPartition, "NTFS", "(*)"},
        {1900001, kGptTotal - 1, kGptTotal - 1900001, kKindGptFree, "Unallocated", "(*)"},
    };
    EXPECT_EQ(want, ListOf(0));
    // Only the data partition is marked as coming from the layout; the reserved entry is not.
    EXPECT_EQ(0, dtst::EntryAt(0, 34)->bInLayout);
    EXPECT_EQ(1, dtst::EntryAt(0, 264192)->bInLayout);
    EXPECT_EQ(262144ull * 512, dtst::EntryAt(0, 34)->qwCapacityBytes);
    EXPECT_EQ(8, dtst::EntryAt(0, 264192)->nSectorsPerCluster);
    EXPECT_EQ(2, counter.load());
    EXPECT_EQ(2, g_Partition.m_pDiskTable->aDisks[0].nLayoutCount);
    EXPECT_EQ(1900001u, g_Partition.m_pDiskTable->aDisks[0].qwUsedEnd);
}

// The partition ends at 1,999,966, past the cylinder end 1,992,060, so no free stretch follows it.
// Its row counts 1,999,966 − 2,047 = 1,997,919 sectors.
TEST_F(GptList, NoTrailingStretchWhenThePartitionsReachTheCylinderEnd) {
    MakeDisk(tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, kGptTotal - 34), {{2048, BootSector("NTFS")}});
    Scan();
    EXPECT_EQ((std::vector<Row>{{2048, kGptTotal - 34, kGptTotal - 34 - 2047, kKindGptPartition, "NTFS", "(*)"}}),
              ListOf(0));
}

// The kind depends on file system and start. Unknown contents at sector 34 become a reserved entry
// of 2,014 sectors, while unknown contents higher up (the LDM metadata at 206,848) stay a
// partition shown as Unformatted.
TEST_F(GptList, KindFollowsFileSystemAndStart) {
    tb::GptDisk gpt;
    gpt.Add(tb::GptDisk::kBasicData, 34, 2047)                 // nothing known, at 34: reserved
        .Add(tb::GptDisk::kEfiSystem, 2048, 206847)            // EFI system partition with FAT32
        .Add(tb::GptDisk::kLdmMetadata, 206848, 208895)        // unknown above 34
        .Add(tb::GptDisk::kBasicData, 208896, 400000);         // FAT16
    MakeDisk(gpt, {{2048, BootSector("FAT32")}, {208896, BootSector("FAT16")}});
    Scan();
    // The LDM partition makes it a dynamic disk; its list is the GPT list all the same.
    EXPECT_EQ(kStyleDynamicGpt, g_anPartitionStyle[0]);
    // For the dynamic style the list is built here with the GPT builder directly.
    BuildGptPartitionList(0, g_Partition.m_pDiskTable, &counter);
    std::vector<Row> rows = ListOf(0);
    ASSERT_EQ(5u, rows.size());
    EXPECT_EQ((Row{34, 2047, 2014, kKindGptReserved, "Unformatted", "(*)"}), rows[0]);
    EXPECT_EQ((Row{2048, 206847, 204800, kKindGptPartition, "FAT32", "(*)"}), rows[1]);
    EXPECT_EQ((Row{206848, 208895, 2048, kKindGptPartition, "Unformatted", "(*)"}), rows[2]);
    EXPECT_EQ((Row{208896, 400000, 191105, kKindGptPartition, "FAT16", "(*)"}), rows[3]);
    EXPECT_EQ(kKindGptFree, rows[4].kind);
}

// A gap from 34 to 2,047 is 2,014 sectors and gives no entry. A gap to 8,191 is 8,158 sectors and
// does give one, matching the 4,000-sector threshold tested below.
TEST_F(GptList, LeadingStretchFromSector34WithoutReservedPartition) {
    struct Case { uint64_t first; bool gap; };
    for (Case c : {Case{2048, false}, Case{8192, true}}) {
        SCOPED_TRACE(c.first);
        MakeDisk(tb::GptDisk().Add(tb::GptDisk::kBasicData, c.first, kGptTotal - 34));
        Scan();
        std::vector<Row> rows = ListOf(0);
        ASSERT_EQ(c.gap ? 2u : 1u, rows.size());
        if (c.gap) {
            EXPECT_EQ((Row{34, 8191, 8158, kKindGptFree, "Unallocated", "(*)"}), rows[0]);
        }
        // Tables are freed so the next case's scan starts from empty ones.
        g_Partition.FreeTables();
    }
}

// The first gap is 100,000 to 103,998, or 3,999 sectors. The second is 200,000 to 203,999, exactly
// 4,000, which is the smallest gap that gets an entry.
TEST_F(GptList, FreeStretchBetweenPartitions) {
    MakeDisk(tb::GptDisk()
                 .Add(tb::GptDisk::kBasicData, 2048, 99999)
                 .Add(tb::GptDisk::kBasicData, 103999, 199999)    // 3,999 free: no entry
                 .Add(tb::GptDisk::kBasicData, 204000, kGptTotal - 34));  // 4,000 free: an entry
    Scan();
    std::vector<Row> rows = ListOf(0);
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ((Row{200000, 203999, 4000, kKindGptFree, "Unallocated", "(*)"}), rows[2]);
}

// Of two partitions at the same start, only the first (ending at 99,999) is kept, and counter
// rises only once.
TEST_F(GptList, SameStartTwiceGivesOneEntry) {
    MakeDisk(tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 99999).Add(tb::GptDisk::kBasicData, 2048, 50000));
    Scan();
    std::vector<Row> rows = ListOf(0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(2048u, rows[0].start);
    EXPECT_EQ(99999u, rows[0].last);
    EXPECT_EQ(1, std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.start == 2048; }));
    EXPECT_EQ(1, counter.load());
}

// With the extended layout query failing, only the entry at sector 34 is listed. It carries a
// differently worded name with a trailing space, and its capacity is 262,144 sectors.
TEST_F(GptList, WithoutDriveLayoutOnlyTheReservedEntryIsListed) {
    tb::GptDisk gpt;
    gpt.Add(tb::GptDisk::kMsReserved, 34, 262177).Add(tb::GptDisk::kBasicData, 264192, 1900000);
    MakeDisk(gpt, {}, kGptTotal, 512, "fail=layout_ex");
    Scan();
    // Without any layout the geometry pass gives the disk style 9, so the
    // scan lists it as a whole; the GPT builder itself falls back on entry 0.
    EXPECT_EQ(kStyleGpt, g_anPartitionStyle[0]);
    EXPECT_EQ(kStyleUnknown, g_Partition.GetPartitionStyle(0));
    BuildGptPartitionList(0, g_Partition.m_pDiskTable, &counter);
    std::vector<Row> rows = ListOf(0);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ((Row{34, 262177, 262144, kKindGptReserved, "Unformatted", "(*)GPT Reserved Partition "}), rows[0]);
    EXPECT_EQ(262144ull * 512, dtst::EntryAt(0, 34)->qwCapacityBytes);
    EXPECT_EQ(kKindGptFree, rows[1].kind);
    EXPECT_EQ(1, counter.load());

    // Entry 0 elsewhere than sector 34: nothing at all.
    MakeDisk(tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 9999), {}, kGptTotal, 512, "fail=layout_ex");
    Scan();
    BuildGptPartitionList(0, g_Partition.m_pDiskTable, &counter);
    EXPECT_TRUE(ListOf(0).empty());
}

// Without GPT support, the whole disk from sector 63 is one reserved row. Its capacity is the full
// 2,000,000 × 512 bytes, not its 1,999,937-sector count.
TEST_F(GptList, WindowsWithoutGptSupportShowsOneEntry) {
    MakeDisk(tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 99999));
    Scan(/*gptSupported=*/false);
    EXPECT_EQ((std::vector<Row>{{63, kGptTotal - 1, kGptTotal - 63, kKindGptReserved, "Unallocated",
                                 "GPT Disk(This windows operating system DOES NOT support GPT partition style)"}}),
              ListOf(0));
    EXPECT_EQ(kGptTotal * 512, dtst::EntryAt(0, 63)->qwCapacityBytes);
}

// 500,000 / 16,065 gives 31 cylinders, and 31 × 16,065 = 498,015. The reserved partition is 32,773
// − 6 + 1 = 32,768 sectors, and capacities are counted in 4,096-byte sectors.
TEST_F(GptList, FourKibibyteSectors) {
    const uint64_t total = 500000;  // 31 cylinders: the cylinder end is 498,015
    tb::GptDisk gpt;
    gpt.Add(tb::GptDisk::kMsReserved, 6, 32773).Add(tb::GptDisk::kBasicData, 33024, 400000);
    MakeDisk(gpt, {{33024, BootSector("NTFS", 4096, 1, 4096)}}, total, 4096);
    Scan();
    EXPECT_EQ(kStyleGpt, g_anPartitionStyle[0]);
    const std::vector<Row> want = {
        {6, 32773, 32768, kKindGptReserved, "Unformatted", "(*)GPT reserved partition"},
        {33024, 400000, 366977, kKindGptPartition, "NTFS", "(*)"},
        {400001, total - 1, total - 400001, kKindGptFree, "Unallocated", "(*)"},
    };
    EXPECT_EQ(want, ListOf(0));
    EXPECT_EQ(4096, dtst::EntryAt(0, 33024)->nBytesPerSector);
    EXPECT_EQ(366977ull * 4096, dtst::EntryAt(0, 33024)->qwCapacityBytes);
}

// Disk numbers −1 and 64 each return −1 with one message box, so three refused calls give three
// boxes.
TEST_F(GptList, DiskNumbersOutside0To63AreRefused) {
    tst::BoxRecorder boxes;
    g_Partition.AllocateTables();
    EXPECT_EQ(-1, BuildGptPartitionList(-1, g_Partition.m_pDiskTable, &counter));
    EXPECT_EQ(-1, BuildGptPartitionList(64, g_Partition.m_pDiskTable, &counter));
    EXPECT_EQ(-1, BuildGptUnsupportedList(-1, g_Partition.m_pDiskTable, &counter));
    EXPECT_EQ(3u, boxes.Boxes().size());
}

} // namespace
