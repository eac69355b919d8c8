// The list of an MBR disk: primaries, the logical drives of the extended
// chain (damaged chains included), free stretches, and the whole-disk lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "disk/DynamicDiskList.h"
#include "disk/PartitionList.h"
#include "disk/PartitionNaming.h"
#include "tests/disk/DiskFixture.h"

namespace {

using dtst::BootSector;
using dtst::ListOf;
using dtst::Row;

// Most test disks have 1,000,000 sectors of 512 bytes, so the listed free stretches run to sector
// 999,999 unless a case gives its own size.
constexpr uint64_t kMbrTotal = 1000000;   // sectors of most test disks
// 1,000,000 sectors hold 62 whole cylinders of 16,065 sectors. The 3,970 sectors after 996,030
// belong to no cylinder, and the trailing-stretch rule below is measured against this end, not
// against the disk's.
constexpr uint64_t kChsEnd = 996030;   // 62 cylinders of 255 x 63 sectors

// Each case builds an image with MakeDisk, runs Scan, then checks the list through ListOf and
// EntryAt. Cases that loop call g_Partition.FreeTables at the end of each pass, so the next Scan
// starts from fresh tables.
class MbrList : public dtst::DiskTest {
protected:
    // Disk 0 of `sectors` sectors with the given table and boot sectors.
    void MakeDisk(const tb::MbrDisk& mbr, const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& boots = {},
                  uint64_t sectors = kMbrTotal, uint32_t sectorSize = 512, bool readOnly = false) {
        {
            // The inner block ends the image object's life before Attach maps the file as disk 0.
            tb::SparseImage img(Path("d0.img"), sectors * sectorSize, sectorSize);
            mbr.Write(img);
            // Boot sectors go in after the table, at absolute sector numbers. For example, {2048,
            // BootSector("NTFS")} lands on the first sector of a primary that starts at 2048.
            for (auto& [sector, bytes] : boots) img.WriteSector(sector, bytes);
        }
        // readOnly and sectorSize pass straight to the disk map. The whole-disk cases depend on
        // read-only disks to get their write-protect entry.
        Attach(tb::DiskMapFile().Disk(0, "d0.img", readOnly, sectorSize));
    }
};

TEST_F(MbrList, PrimaryAndTwoLogicalsWithTheirFreeStretches) {
    tb::MbrDisk mbr;
    // The extended partition runs from 102048 to 402047. Each logical drive starts 63 sectors
    // after its EBR, for example 102048 + 63 = 102111.
    mbr.Primary(0, 0x07, 2048, 100000)
        .Extended(1, 102048, 300000)
        .Logical(102048, 0x0B, 102111, 100000)
        .Logical(210000, 0x0B, 210063, 100000);
    // Each boot sector sits at its drive's first sector. The table itself is written by MbrDisk.
    MakeDisk(mbr, {{2048, BootSector("NTFS")}, {102111, BootSector("FAT32")}, {210063, BootSector("FAT32")}});
    Scan();
    // The 63 sectors between 102047 and the drive at 102111 hold the first EBR and get no row. The
    // gap 202111..210062 (7,952 sectors) takes in the second EBR's 63 sectors, and it is listed
    // because 7,952 ≥ 4,000.
    const std::vector<Row> want = {
        {2048, 102047, 100000, kKindPrimary, "NTFS"},
        {102111, 202110, 100000, kKindLogical, "FAT32"},
        {202111, 210062, 7952, kKindMbrFree, "Unallocated", "(*)"},
        {210063, 310062, 100000, kKindLogical, "FAT32"},
        {310063, kMbrTotal - 1, kMbrTotal - 310063, kKindMbrFree, "Unallocated", "(*)"},
    };
    EXPECT_EQ(want, ListOf(0));

    const DiskEntry& d = g_Partition.m_pDiskTable->aDisks[0];
    EXPECT_EQ(3, counter.load());           // partitions listed, gaps not
    EXPECT_EQ(3, d.nPartitionCount);
    EXPECT_EQ(12, d.nLayoutCount);          // 4 MBR slots and 4 per EBR, as the system counts
    // qwUsedEnd is one past the last sector of the last logical drive: 210063 + 100000 = 310063.
    // The trailing stretch begins there.
    EXPECT_EQ(310063u, d.qwUsedEnd);
    std::set<uint64_t> tokens;
    // The walk starts after pHead, so the head node is not checked. It covers the three partitions
    // and the two gaps alike.
    for (const PartitionEntry* e = d.pHead->pNext; e; e = e->pNext) {
        tokens.insert(e->qwToken);
        SCOPED_TRACE(e->qwStartSector);
        EXPECT_EQ(0, e->nDisk);
        EXPECT_EQ(0u, e->qwToken >> 32);
        EXPECT_EQ(e->qwSectorCount * 512, e->qwCapacityBytes);
        // Free bytes equal capacity and used bytes stay 0 on every entry, gaps and partitions
        // alike. The list measures no usage.
        EXPECT_EQ(e->qwCapacityBytes, e->qwFreeBytes);
        EXPECT_EQ(0u, e->qwUsedBytes);
        EXPECT_EQ(0, e->bInLayout);
        EXPECT_EQ(e->pPrev->pNext, e);     // linked both ways
    }
    // Five entries with five distinct tokens means no two entries share a token.
    EXPECT_EQ(5u, tokens.size());  // tell every block apart
    const PartitionEntry* ntfs = dtst::EntryAt(0, 2048);
    // The NTFS boot sector gives 8 sectors per cluster. The free stretch has no boot sector and
    // keeps 0.
    EXPECT_EQ(8, ntfs->nSectorsPerCluster);
    EXPECT_EQ(512, ntfs->nBytesPerSector);
    EXPECT_EQ(0, dtst::EntryAt(0, 202111)->nSectorsPerCluster);
}

// A free stretch gets an entry from 4,000 sectors on.
TEST_F(MbrList, FreeStretchBetweenPartitionsNeedsFourThousandSectors) {
    // 3,999 sectors is one short of the threshold and gets no row. 4,000 gets the row
    // 12048..16047.
    for (uint64_t free : {3999u, 4000u}) {
        SCOPED_TRACE(free);
        // The second primary starts after the first one's 10,000 sectors plus the free gap: 12048
        // + free.
        uint64_t second = 2048 + 10000 + free;
        MakeDisk(tb::MbrDisk().Primary(0, 0x07, 2048, 10000).Primary(1, 0x07, second, 10000), {}, 100000);
        Scan();
        // No boot sector is written for either primary, so both are named "Unformatted".
        std::vector<Row> want = {{2048, 12047, 10000, kKindPrimary, "Unformatted"}};
        if (free == 4000) want.push_back({12048, 16047, 4000, kKindMbrFree, "Unallocated", "(*)"});
        want.push_back({second, second + 9999, 10000, kKindPrimary, "Unformatted"});
        want.push_back({second + 10000, 99999, 99999 - second - 10000 + 1, kKindMbrFree, "Unallocated", "(*)"});
        EXPECT_EQ(want, ListOf(0));
        g_Partition.FreeTables();
    }
}

// Starts at 63 and at 2048 give no leading row. A start at 4096 gives the row 2048..4095, which is
// only 2,048 sectors. The 4,000-sector rule for gaps between partitions does not apply to this
// leading stretch, which also never begins before 2048.
TEST_F(MbrList, LeadingStretchOnlyWhenTheFirstPartitionStartsAfterSector2048) {
    struct Case { uint64_t first; bool gap; };
    for (Case c : {Case{63, false}, Case{2048, false}, Case{4096, true}}) {
        SCOPED_TRACE(c.first);
        // Filled to the disk's end: no trailing stretch.
        MakeDisk(tb::MbrDisk().Primary(0, 0x06, c.first, kMbrTotal - c.first));
        Scan();
        std::vector<Row> rows = ListOf(0);
        ASSERT_EQ(c.gap ? 2u : 1u, rows.size());
        if (c.gap) {
            EXPECT_EQ((Row{2048, 4095, 2048, kKindMbrFree, "Unallocated", "(*)"}), rows[0]);
        }
        EXPECT_EQ(c.first, rows.back().start);
        g_Partition.FreeTables();
    }
}

// The trailing stretch is measured against the end the cylinders give.
TEST_F(MbrList, TrailingStretchOnlyWhenMoreThan64SectorsRemainBeforeTheCylinderEnd) {
    // usedEnd = 995,965 leaves 65 sectors before the cylinder end and gets a trailing row. 995,966
    // leaves 64 and gets none, although 4,034 sectors remain before the disk's end.
    for (uint64_t usedEnd : {kChsEnd - 65, kChsEnd - 64}) {
        SCOPED_TRACE(usedEnd);
        MakeDisk(tb::MbrDisk().Primary(0, 0x07, 2048, usedEnd - 2048));
        Scan();
        std::vector<Row> rows = ListOf(0);
        if (usedEnd == kChsEnd - 65) {
            ASSERT_EQ(2u, rows.size());
            // The row starts at usedEnd but runs to the disk's last sector, not the cylinder end:
            // 1,000,000 − 995,965 = 4,035 sectors.
            EXPECT_EQ((Row{usedEnd, kMbrTotal - 1, kMbrTotal - usedEnd, kKindMbrFree, "Unallocated", "(*)"}), rows[1]);
        } else {
            EXPECT_EQ(1u, rows.size());
        }
        g_Partition.FreeTables();
    }
}

TEST_F(MbrList, PrimaryEntriesThatAreNotListed) {
    tb::MbrDisk mbr;
    // Of the four slots, only slot 3 at 20000 is listed.
    mbr.Primary(0, 0x07, 0, 5000)             // first sector 0
        .Primary(1, 0x07, kMbrTotal + 10, 5000)  // beyond the disk
        .Primary(2, 0x66, 10000, 5000)        // type 0x66 is skipped
        .Primary(3, 0x07, 20000, 5000);
    MakeDisk(mbr);
    Scan();
    std::vector<Row> rows = ListOf(0);
    // The one listed primary starts at 20000, past 2048, so a leading stretch 2048..19999 comes
    // first.
    ASSERT_EQ(3u, rows.size());  // leading stretch, the one primary, trailing stretch
    EXPECT_EQ((Row{20000, 24999, 5000, kKindPrimary, "Unformatted"}), rows[1]);
    // Skipped slots are not counted.
    EXPECT_EQ(1, counter.load());

    // Two entries with the same first sector give one entry.
    MakeDisk(tb::MbrDisk().Primary(0, 0x07, 2048, 5000).Primary(1, 0x0C, 2048, 9000));
    Scan();
    rows = ListOf(0);
    EXPECT_EQ(1, std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.start == 2048; }));
    // rows[0] is the primary itself, since a start at 2048 gives no leading stretch.
    EXPECT_EQ(5000u, rows[0].count);
}

TEST_F(MbrList, FileSystemNamesFromBootSectorAndType) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> boot;
        const char* fs;
        int bytesPerSector, sectorsPerCluster;
    };
    // Byte 3 is the boot sector's OEM name. A lowercase "ntfs" there still yields "NTFS". With no
    // boot sector, type 0x07 alone gives "Unformatted", so the name is read from the boot sector
    // and compared without regard to case.
    std::vector<uint8_t> lowerNtfs = BootSector("NTFS");
    tb::PutText(lowerNtfs, 3, "ntfs");
    // The FAT12 case is named "FAT16". The bad bytes-per-sector cases fall back to 512 and also
    // give 0 sectors per cluster.
    const Case cases[] = {
        {0x82, BootSector("NTFS"), "swap", 512, 8},      // the type decides over the boot sector
        {0x83, {}, "Ext3", 512, 0},
        {0x07, lowerNtfs, "NTFS", 512, 8},
        {0x01, BootSector("FAT12"), "FAT16", 512, 8},
        {0x0C, BootSector("FAT32", 4096, 1), "FAT32", 4096, 1},
        {0x0C, BootSector("FAT32", 1000, 4), "FAT32", 512, 0},  // no multiple of 512: the disk's value
        {0x0C, BootSector("FAT32", 0, 4), "FAT32", 512, 0},     // nor is 0
        {0x07, {}, "Unformatted", 512, 0},
    };
    tb::MbrDisk mbr;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> boots;
    // One primary and logicals in a chain, one case each.
    mbr.Primary(0, cases[0].type, 2048, 10000).Extended(1, 20000, 200000);
    boots.push_back({2048, cases[0].boot});
    for (size_t i = 1; i < std::size(cases); ++i) {
        // EBR i sits at 20000·i with its drive at +63. The last, i = 7, runs 140063..150062,
        // inside the extended partition.
        uint64_t ebr = 20000 * i;
        mbr.Logical(ebr, cases[i].type, ebr + 63, 10000);
        // Cases without boot bytes write nothing, so their name comes from the type alone or is
        // "Unformatted".
        if (!cases[i].boot.empty()) boots.push_back({ebr + 63, cases[i].boot});
    }
    MakeDisk(mbr, boots);
    Scan();
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint64_t start = i == 0 ? 2048 : 20000 * i + 63;
        SCOPED_TRACE(start);
        const PartitionEntry* e = dtst::EntryAt(0, start);
        ASSERT_TRUE(e);
        EXPECT_STREQ(cases[i].fs, e->szFileSystem);
        EXPECT_EQ(cases[i].bytesPerSector, e->nBytesPerSector);
        EXPECT_EQ(cases[i].sectorsPerCluster, e->nSectorsPerCluster);
    }
}

TEST_F(MbrList, PartitionsBeyondTheFirst2TebibytesKeepTheirTrueStart) {
    // The start exceeds 2^31, so it survives only if the 32-bit MBR field is read unsigned and
    // widened to 64 bits. Its byte offset, about 2^40, needs 64 bits as well.
    const uint64_t start = (1ull << 31) + 100, total = (1ull << 31) + 1000000;
    MakeDisk(tb::MbrDisk().Primary(0, 0x07, 2048, 100000).Primary(1, 0x07, start, 500000),
             {{start, BootSector("NTFS")}}, total);
    Scan();
    const PartitionEntry* e = dtst::EntryAt(0, start);
    ASSERT_TRUE(e);
    EXPECT_STREQ("NTFS", e->szFileSystem);
    EXPECT_EQ(start + 499999, e->qwLastSector);
    EXPECT_EQ(500000ull * 512, e->qwCapacityBytes);
    // The free stretch in between is counted in 64 bits too.
    const PartitionEntry* gap = dtst::EntryAt(0, 102048);
    ASSERT_TRUE(gap);
    // The gap starts one past the first primary (2048 + 100000) and counts start − 102048 sectors.
    EXPECT_EQ(start - 102048, gap->qwSectorCount);
}

// Chains of extended boot records as other tools and damage leave them.
struct ChainCase {
    // The name also becomes the instance's test name, and "EbrWithoutSignature" selects the extra
    // sector wipe.
    const char* name;
    void (*build)(tb::MbrDisk&);
    std::vector<uint64_t> logicals;  // starts of the logical drives listed
};

void Ordinary(tb::MbrDisk& m) {
    m.Extended(0, 10000, 500000).Logical(10000, 0x07, 10063, 1000).Logical(20000, 0x07, 20063, 1000);
}
void EmptyFirstEbr(tb::MbrDisk& m) {
    m.Extended(0, 10000, 500000).RawEbrEntry(10000, 0, {0, 0, 0, false});
}
// Link entries are relative to the extended partition's start, so 10000 + 10000 = 20000. Drive
// entries are relative to their own EBR, so 20000 + 63 = 20063.
void DeletedFirstDrive(tb::MbrDisk& m) {
    // The first logical drive was deleted: its EBR keeps only the link.
    m.Extended(0, 10000, 500000)
        .RawEbrEntry(10000, 1, {0x05, 10000, 2000, false})
        .RawEbrEntry(20000, 0, {0x07, 63, 1000, false});
}
// The EBR at 20000 links back to 10000 + 10000 = 20000. The walk must stop there and list each
// drive once.
void SelfLink(tb::MbrDisk& m) {
    // The second EBR links to itself.
    m.Extended(0, 10000, 500000)
        .RawEbrEntry(10000, 0, {0x07, 63, 1000, false})
        .RawEbrEntry(10000, 1, {0x05, 10000, 2000, false})
        .RawEbrEntry(20000, 0, {0x07, 63, 1000, false})
        .RawEbrEntry(20000, 1, {0x05, 10000, 2000, false});
}
// 10000 links to 20000, 20000 links by type 0x0F to 30000, and 30000 links back to 20000. Three
// drives are listed once each, so 0x0F counts as a link as well.
void TwoEbrCycle(tb::MbrDisk& m) {
    // The second and third EBRs link to each other.
    m.Extended(0, 10000, 500000)
        .RawEbrEntry(10000, 0, {0x07, 63, 1000, false})
        .RawEbrEntry(10000, 1, {0x05, 10000, 2000, false})
        .RawEbrEntry(20000, 0, {0x07, 63, 1000, false})
        .RawEbrEntry(20000, 1, {0x0F, 20000, 2000, false})
        .RawEbrEntry(30000, 0, {0x07, 63, 1000, false})
        .RawEbrEntry(30000, 1, {0x05, 10000, 2000, false});
}
// The extended partition ends at 59999, and the link to 10000 + 60000 = 70000 is not followed,
// although an EBR waits there.
void LinkOutsideExtended(tb::MbrDisk& m) {
    m.Extended(0, 10000, 50000)
        .RawEbrEntry(10000, 0, {0x07, 63, 1000, false})
        .RawEbrEntry(10000, 1, {0x05, 60000, 2000, false})  // past the extended partition's end
        .RawEbrEntry(70000, 0, {0x07, 63, 1000, false});
}
// The link reaches 10000 + 0xFFFF0000 sectors, far past the 1,000,000-sector disk, and is not
// followed.
void LinkBeyondDisk(tb::MbrDisk& m) {
    m.Extended(0, 10000, 0xFFFFFFF0u)
        .RawEbrEntry(10000, 0, {0x07, 63, 1000, false})
        .RawEbrEntry(10000, 1, {0x05, 0xFFFF0000u, 2000, false});
}
// One EBR holds drives at 10063 and 15063, and its link in entry 2 still leads on to the EBR at
// 30000.
void ThirdEntryIsTheLink(tb::MbrDisk& m) {
    // Two drives in one EBR and the link in its third entry.
    m.Extended(0, 10000, 500000)
        .RawEbrEntry(10000, 0, {0x06, 63, 1000, false})
        .RawEbrEntry(10000, 1, {0x06, 5063, 1000, false})
        .RawEbrEntry(10000, 2, {0x05, 20000, 2000, false})
        .RawEbrEntry(30000, 0, {0x06, 63, 1000, false});
}
// 0x83 drives are listed and the 0x85 link is followed like 0x05.
void LinuxExtendedLink(tb::MbrDisk& m) {
    m.Extended(0, 10000, 500000)
        .RawEbrEntry(10000, 0, {0x83, 63, 1000, false})
        .RawEbrEntry(10000, 1, {0x85, 10000, 2000, false})
        .RawEbrEntry(20000, 0, {0x83, 63, 1000, false});
}
// The drive in the first EBR lies beyond the disk and is dropped, but that EBR's link is still
// followed to 20063.
void DriveBeyondDisk(tb::MbrDisk& m) {
    m.Extended(0, 10000, 500000)
        .RawEbrEntry(10000, 0, {0x07, 0xFFFF0000u, 1000, false})
        .RawEbrEntry(10000, 1, {0x05, 10000, 2000, false})
        .RawEbrEntry(20000, 0, {0x07, 63, 1000, false});
}
// The table is the same as Ordinary. The parameterised test then zeroes sector 20000, so the chain
// ends at the unsigned second EBR.
void UnsignedEbr(tb::MbrDisk& m) {
    m.Extended(0, 10000, 500000).Logical(10000, 0x07, 10063, 1000).Logical(20000, 0x07, 20063, 1000);
}

class MbrChains : public MbrList, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(MbrChains, ListsTheReachableLogicalDrivesAndEnds) {
    tb::MbrDisk mbr;
    GetParam().build(mbr);
    {
        // The image is built by hand instead of with MakeDisk, so one case can overwrite an EBR
        // after the table is written.
        tb::SparseImage img(Path("d0.img"), kMbrTotal * 512);
        mbr.Write(img);
        if (std::string(GetParam().name) == "EbrWithoutSignature") img.WriteSector(20000, std::vector<uint8_t>(512, 0));
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    Scan();
    std::vector<uint64_t> logicals;
    for (const Row& r : ListOf(0)) {
        if (r.kind == kKindLogical) logicals.push_back(r.start);
        // No row may start past the disk, however far a link or drive entry points.
        EXPECT_LT(r.start, kMbrTotal);
    }
    EXPECT_EQ(GetParam().logicals, logicals);
    // These chains hold no primaries, so the counter equals the number of logical drives.
    EXPECT_EQ(static_cast<int>(logicals.size()), counter.load());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MbrChains,
    ::testing::Values(ChainCase{"Ordinary", Ordinary, {10063, 20063}},
                      ChainCase{"EmptyFirstEbr", EmptyFirstEbr, {}},
                      ChainCase{"DeletedFirstDrive", DeletedFirstDrive, {20063}},
                      ChainCase{"SelfLink", SelfLink, {10063, 20063}},
                      ChainCase{"TwoEbrCycle", TwoEbrCycle, {10063, 20063, 30063}},
                      ChainCase{"LinkOutsideExtended", LinkOutsideExtended, {10063}},
                      ChainCase{"LinkBeyondDisk", LinkBeyondDisk, {10063}},
                      ChainCase{"ThirdEntryIsTheLink", ThirdEntryIsTheLink, {10063, 15063, 30063}},
                      ChainCase{"LinuxExtendedLink", LinuxExtendedLink, {10063, 20063}},
                      ChainCase{"DriveBeyondDisk", DriveBeyondDisk, {20063}},
                      ChainCase{"EbrWithoutSignature", UnsignedEbr, {10063}}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST_F(MbrList, LogicalDriveRunningPastTheDiskEnd) {
    // ebrOffset is the drive's start relative to its EBR at extStart. count is the size field
    // before cutting, and start and last are the range expected after it.
    struct Case { uint64_t diskSectors, extStart, extCount, ebrOffset, count, start, last; };
    // The extended partition ends more than 20,000 sectors before the disk's
    // end: the drive ends with the disk; otherwise with the extended
    // partition. Its sector count and capacity are those of the range it is
    // cut to, not the size field's (which would reach 257 disks far on the
    // 2,048-sector disk).
    for (Case c : {Case{kMbrTotal, 500000, 400000, 63, 600000, 500063, kMbrTotal - 1},
                   Case{kMbrTotal, 500000, 490000, 63, 600000, 500063, 989999},
                   Case{2048, 39, 2009, 63, 526234, 102, 2047}}) {
        SCOPED_TRACE(c.start);
        tb::MbrDisk mbr;
        mbr.Extended(0, c.extStart, c.extCount)
            .RawEbrEntry(c.extStart, 0, {0x07, uint32_t(c.ebrOffset), uint32_t(c.count), false});
        MakeDisk(mbr, {}, c.diskSectors);
        Scan();
        const PartitionEntry* e = dtst::EntryAt(0, c.start);
        ASSERT_TRUE(e);
        EXPECT_EQ(c.last, e->qwLastSector);
        EXPECT_EQ(c.last - c.start + 1, e->qwSectorCount);
        EXPECT_EQ((c.last - c.start + 1) * 512, e->qwCapacityBytes);
        // After cutting, free bytes track the cut capacity, not the size field.
        EXPECT_EQ(e->qwCapacityBytes, e->qwFreeBytes);
        g_Partition.FreeTables();
    }
}

TEST_F(MbrList, FourKibibyteSectorsAreListedInTheirOwnSectors) {
    tb::MbrDisk mbr;
    mbr.Primary(0, 0x0C, 256, 100000).Extended(1, 100256, 100000).Logical(100256, 0x07, 100512, 50000);
    // MakeDisk's last argument makes the image use 4,096-byte sectors, and every sector number
    // here counts those sectors.
    MakeDisk(mbr, {{256, BootSector("FAT32", 4096, 8, 4096)}, {100512, BootSector("NTFS", 4096, 1, 4096)}}, 250000,
             4096);
    Scan();
    EXPECT_EQ(4096u, g_aDiskGeometry[0].nBytesPerSector);
    EXPECT_EQ(kStyleMbr, g_anPartitionStyle[0]);
    std::vector<Row> rows = ListOf(0);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ((Row{256, 100255, 100000, kKindPrimary, "FAT32"}), rows[0]);
    EXPECT_EQ((Row{100512, 150511, 50000, kKindLogical, "NTFS"}), rows[1]);
    // Capacity uses the disk's sector size: 100,000 × 4,096 bytes.
    EXPECT_EQ(100000ull * 4096, dtst::EntryAt(0, 256)->qwCapacityBytes);
    EXPECT_EQ(4096, dtst::EntryAt(0, 100512)->nBytesPerSector);
}

TEST_F(MbrList, WholeDiskLists) {
    // Disk 0 blank (style 9), no disk 1, read-only disk 2, and GPT disk 3
    // listed as a whole.
    {
        tb::SparseImage blank(Path("blank.img"), kMbrTotal * 512);
        tb::SparseImage ro(Path("ro.img"), kMbrTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 5000).Write(ro);
        tb::SparseImage gpt(Path("gpt.img"), kMbrTotal * 512);
        tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 9999).Write(gpt);
    }
    Attach(tb::DiskMapFile().Disk(0, "blank.img").Disk(2, "ro.img", true).Disk(3, "gpt.img"));
    Scan();
    EXPECT_EQ((std::vector<Row>{{2048, kMbrTotal - 1, kMbrTotal - 2048, kKindUnknownStyle, "Unallocated", "(*)"}}),
              ListOf(0));
    // The read-only disk holds a primary at 2048, yet it is listed as one entry with an empty
    // file-system name and the write-protect note.
    EXPECT_EQ((std::vector<Row>{{2048, kMbrTotal - 1, kMbrTotal - 2048, kKindMbrFree, "", "Disk is write protect"}}),
              ListOf(2));
    EXPECT_EQ(kMbrTotal * 512, dtst::EntryAt(2, 2048)->qwCapacityBytes);
    EXPECT_EQ(1, g_Partition.m_pDiskTable->aDisks[2].nPartitionCount);

    // The GPT disk gets a single free entry here, although its table holds a basic data partition
    // at 2048.
    BuildUnallocatedDiskList(3, g_Partition.m_pDiskTable);
    EXPECT_EQ((std::vector<Row>{{2048, kMbrTotal - 1, kMbrTotal - 2048, kKindGptFree, "Unallocated", "(*)"}}), ListOf(3));
    EXPECT_EQ(kMbrTotal * 512, dtst::EntryAt(3, 2048)->qwFreeBytes);
    EXPECT_TRUE(ListOf(1).empty());  // no disk 1
}

// No entry ends before it begins. MBR slots of size 0, a primary and a
// logical drive, are listed ending at their first sector (their start may
// still be worth a partition scan); the whole-disk entries of a disk smaller
// than 2,048 sectors begin at its last sector at the latest.
TEST_F(MbrList, EntriesNeverEndBeforeTheyBegin) {
    tb::MbrDisk mbr;
    // Slot 0 and the logical drive at 20000 + 63 both have size 0.
    mbr.Primary(0, 0x07, 2048, 0).Primary(1, 0x07, 10000, 5000).Extended(2, 20000, 30000)
        .RawEbrEntry(20000, 0, {0x07, 63, 0, false});
    MakeDisk(mbr);
    Scan();
    for (uint64_t start : {2048u, 20063u}) {
        SCOPED_TRACE(start);
        const PartitionEntry* e = dtst::EntryAt(0, start);
        ASSERT_TRUE(e);
        // A size-0 entry ends at its own first sector, with 0 sectors, instead of one sector
        // before it.
        EXPECT_EQ(start, e->qwLastSector);
        EXPECT_EQ(0u, e->qwSectorCount);
        uint64_t end = 0;
        EXPECT_EQ(0, g_Partition.GetPartitionEndSector(0, start, end));
        EXPECT_EQ(start, end);
    }
    for (const Row& r : ListOf(0)) EXPECT_LE(r.start, r.last) << r.start;
    g_Partition.FreeTables();

    // This disk is smaller than 2,048 sectors, so the whole-disk entries cannot start at 2048.
    // They start at the last sector, 999, with 0 sectors.
    constexpr uint64_t kSmall = 1000;
    {
        tb::SparseImage blank(Path("blank.img"), kSmall * 512);
        tb::SparseImage ro(Path("ro.img"), kSmall * 512);
        tb::MbrDisk().Primary(0, 0x07, 63, 500).Write(ro);
    }
    Attach(tb::DiskMapFile().Disk(0, "blank.img").Disk(2, "ro.img", true));
    Scan();
    EXPECT_EQ((std::vector<Row>{{kSmall - 1, kSmall - 1, 0, kKindUnknownStyle, "Unallocated", "(*)"}}), ListOf(0));
    EXPECT_EQ((std::vector<Row>{{kSmall - 1, kSmall - 1, 0, kKindMbrFree, "", "Disk is write protect"}}), ListOf(2));
    // On the blank disk the unsupported-dynamic list returns 2 and leaves a single entry that
    // still starts at 999.
    EXPECT_EQ(2, BuildUnsupportedDynamicList(0, g_Partition.m_pDiskTable));
    ASSERT_EQ(1u, ListOf(0).size());
    EXPECT_EQ(kSmall - 1, ListOf(0)[0].start);
    EmptyPartitionList(g_Partition.m_pDiskTable->aDisks[0].pHead);
    // AddUnallocatedDiskEntry follows the style stored on the disk entry. With it set to MBR, the
    // new entry is an MBR free entry named "Unallocated".
    g_Partition.m_pDiskTable->aDisks[0].nStyle = kStyleMbr;
    EXPECT_EQ(1, AddUnallocatedDiskEntry(0, g_Partition.m_pDiskTable));
    EXPECT_EQ((std::vector<Row>{{kSmall - 1, kSmall - 1, 0, kKindMbrFree, "Unallocated", "(*)"}}), ListOf(0));
}

TEST_F(MbrList, DiskThatCannotBeOpenedKeepsAnEmptyListSilently) {
    MakeDisk(tb::MbrDisk().Primary(0, 0x07, 2048, 5000));
    Scan();
    ASSERT_FALSE(ListOf(0).empty());
    // Remapping the disk with an open fault makes each rebuild fail to open it. Each call returns
    // 2 and leaves the earlier list emptied, not kept.
    Attach(tb::DiskMapFile().Disk(0, "d0.img").Fault(0, "open=21"));
    EXPECT_EQ(2, BuildMbrPartitionList(0, g_Partition.m_pDiskTable, &counter));
    EXPECT_TRUE(ListOf(0).empty());
    EXPECT_EQ(2, BuildUnallocatedDiskList(0, g_Partition.m_pDiskTable));
    EXPECT_TRUE(ListOf(0).empty());
}

TEST_F(MbrList, RebuildingReplacesTheList) {
    MakeDisk(tb::MbrDisk().Primary(0, 0x07, 2048, 5000).Primary(1, 0x07, 9000, 5000));
    Scan();
    size_t n = ListOf(0).size();
    // A second build over the same disk gives the same number of rows, and the counter holds the
    // two primaries, not a running total.
    EXPECT_EQ(2, BuildMbrPartitionList(0, g_Partition.m_pDiskTable, &counter));
    EXPECT_EQ(n, ListOf(0).size());
    EXPECT_EQ(2, counter.load());
}

TEST_F(MbrList, FatalLayoutAndTableFaults) {
    tst::BoxRecorder boxes;
    // No drive layout at all.
    MakeDisk(tb::MbrDisk().Primary(0, 0x07, 2048, 5000));
    // The tables and geometries are set up before the fault is attached. Both faulty builds below
    // reuse them.
    g_Partition.AllocateTables();
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    Attach(tb::DiskMapFile().Disk(0, "d0.img").Fault(0, "fail=layout_ex,layout"));
    // With both layout queries failing, the build ends the process with code 99 after the "Get
    // partition layout failed." box.
    EXPECT_EQ(99, tst::ExitCodeOf([&] { BuildMbrPartitionList(0, g_Partition.m_pDiskTable, &counter); }));

    // Sector 0 without its signature.
    {
        tb::SparseImage img(Path("d0.img"), kMbrTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 5000).Write(img);
        // Zeroing sector 0 removes the MBR signature, which also ends the build with code 99.
        img.WriteSector(0, std::vector<uint8_t>(512, 0));
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    EXPECT_EQ(99, tst::ExitCodeOf([&] { BuildMbrPartitionList(0, g_Partition.m_pDiskTable, &counter); }));

    auto shown = boxes.Boxes();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ("Get partition layout failed.", shown[0].text);
    EXPECT_EQ("The partition table has been damaged.", shown[1].text);
    EXPECT_EQ("异常!", shown[1].caption);
    // The damaged-table box has no owner window. Its caption is the one shown.
    EXPECT_TRUE(shown[1].ownerless);
}

TEST_F(MbrList, DiskNumbersOutside0To63AreRefused) {
    tst::BoxRecorder boxes;
    g_Partition.AllocateTables();
    // Only disk numbers 0 to 63 are accepted. Each refusal returns −1 and shows its own "Invalid
    // disk ID." box, which gives the four boxes counted below.
    EXPECT_EQ(-1, BuildMbrPartitionList(-1, g_Partition.m_pDiskTable, &counter));
    EXPECT_EQ(-1, BuildMbrPartitionList(64, g_Partition.m_pDiskTable, &counter));
    EXPECT_EQ(-1, BuildUnallocatedDiskList(64, g_Partition.m_pDiskTable));
    EXPECT_EQ(-1, BuildWriteProtectedDiskList(-5, g_Partition.m_pDiskTable));
    auto shown = boxes.Boxes();
    ASSERT_EQ(4u, shown.size());
    for (auto& b : shown) EXPECT_EQ("Invalid disk ID.", b.text);
}

} // namespace
