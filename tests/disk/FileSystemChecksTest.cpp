// The file-system size checks of the start-up scan, driven by scripted
// engine services, and the bounds check against the disk's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/AbsentFsSizeServices.h"
#include "disk/FileSystemChecks.h"
#include "disk/PartitionList.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/disk/DiskFixture.h"
#include "tests/disk/ScriptedFsSizeServices.h"

namespace {

constexpr uint64_t kDiskSectors = 1500000;
constexpr uint64_t kFat32Cap = (uint64_t(1) << 30) - 1;
constexpr uint64_t kUncapped = (uint64_t(1) << 62) - 1;

// Disk 0 present in the table, its list made by hand.
class FsChecks : public dtst::DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        { tb::SparseImage img(Path("d0.img"), kDiskSectors * 512); }
        Attach(tb::DiskMapFile().Disk(0, "d0.img"));
        g_Partition.AllocateTables();
        DiskEntry& d = Disk();
        d.nDisk = 0;
        d.bWritable = 1;
        d.nStyle = kStyleMbr;
        d.nBytesPerSector = 512;
        d.qwTotalSectors = kDiskSectors;
        d.qwDiskBytes = kDiskSectors * 512;
        g_aDiskGeometry[0].nBytesPerSector = 512;
        g_aDiskGeometry[0].qwTotalSectors = kDiskSectors;
    }
    DiskEntry& Disk() { return g_Partition.m_pDiskTable->aDisks[0]; }
    PartitionEntry* Add(const char* fs, uint64_t start, uint64_t count, int spc = 8, const char* name = "(*)") {
        PartitionEntry* e = AllocatePartitionEntry();
        e->nDisk = 0;
        CopyText(e->szFileSystem, fs);
        CopyText(e->szName, name);
        e->qwStartSector = start;
        e->qwSectorCount = count;
        e->qwLastSector = start + count - 1;
        e->nKind = kKindPrimary;
        e->nSectorsPerCluster = spc;
        e->nBytesPerSector = 512;
        e->qwCapacityBytes = e->qwFreeBytes = count * 512;
        PlaceEntryByStart(Disk().pHead, e, start);
        return e;
    }
    // An entry as the list builders left it: nothing measured, no fault.
    static void ExpectUnmeasured(const PartitionEntry& e) {
        EXPECT_EQ(0u, e.qwUsedBytes);
        EXPECT_EQ(e.qwSectorCount * 512, e.qwFreeBytes);
        EXPECT_EQ(0u, e.qwMinimumSectors);
        EXPECT_EQ(0u, e.qwCheckedSectors);
        EXPECT_EQ(0, e.bError);
    }
    std::shared_ptr<dtst::FsScript> script = std::make_shared<dtst::FsScript>();
};

// Without the engines the checks keep the sizes the list builders found.
TEST_F(FsChecks, WithoutTheEnginesEveryEntryKeepsItsSizes) {
    PartitionEntry* ntfs = Add("NTFS", 2048, 100000);
    PartitionEntry* fat = Add("FAT32", 200000, 300000);
    FsSizeServicesMaker previous =
        SetFsSizeServicesMaker([] { return std::unique_ptr<FsSizeServices>(new AbsentFsSizeServices); });
    EXPECT_EQ(1, CheckFileSystemSizes(0, g_Partition.m_pDiskTable));
    EXPECT_EQ(1, CheckMinimumSizes(0, g_Partition.m_pDiskTable));
    for (PartitionEntry* e : {ntfs, fat}) ExpectUnmeasured(*e);
    SetFsSizeServicesMaker(std::move(previous));
}

// The program's own services measure the used sectors of NTFS partitions
// with the NTFS tools and FAT partitions with the FAT engine, and their
// smallest sizes: the nearly full NTFS volume mounts, but with the margin
// its minimum passes its partition, which leaves it at its size (the floor).
TEST_F(FsChecks, TheProgramsServicesMeasureNtfsUsedSectorsAndFat) {
    uint64_t fatUsed = 0;
    {
        tb::SparseImage img(Path("d0.img"), kDiskSectors * 512);
        tb::NtfsOptions o;
        o.totalSectors = 16384;  // 16,383 sectors in the boot sector: 255 bitmap bytes count
        tb::NtfsVolume v(o);
        v.Write(img, 2048);
        std::vector<uint8_t> bitmap(256, 0xFF);
        bitmap[1] = 0x00;  // 8 clusters of 8 sectors free
        img.Write(2048 * 512 + v.BitmapRuns()[0].lcn * v.ClusterBytes(), bitmap);
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat32;
        f.sectors = 140000;
        tb::FatVolume fv(img, 200000, f);
        fv.Flush();
        fatUsed = 140000 - uint64_t(fv.FreeClusters()) * 8 - fv.ReservedSectors() - 2ull * fv.SectorsPerFat();
    }
    PartitionEntry* ntfs = Add("NTFS", 2048, 16384);
    PartitionEntry* fat = Add("FAT32", 200000, 140000);
    EXPECT_EQ(1, CheckFileSystemSizes(0, g_Partition.m_pDiskTable));
    EXPECT_EQ(1, CheckMinimumSizes(0, g_Partition.m_pDiskTable));
    EXPECT_EQ((16383u - 64) * 512, ntfs->qwUsedBytes);
    EXPECT_EQ(16384u * 512 - ntfs->qwUsedBytes, ntfs->qwFreeBytes);
    EXPECT_EQ(fatUsed * 512, fat->qwUsedBytes);
    EXPECT_EQ((140000u - fatUsed) * 512, fat->qwFreeBytes);
    // (2,038 clusters in use + 2) x 8 sectors + 1,000 is past the partition's 16,384.
    EXPECT_EQ(16384u, ntfs->qwMinimumSectors);
    EXPECT_STREQ(kFaultMinimumSize, ntfs->szError);
    // The FAT32 volume opens and has a smallest size of its own, between the floor and its size.
    EXPECT_GT(fat->qwMinimumSectors, 65536u);
    EXPECT_LT(fat->qwMinimumSectors, 140000u);
    EXPECT_EQ(0, fat->bError) << fat->szError;
    EXPECT_EQ(0u, plm::DiskMap::Active()->WriteRequests(0));
}

// The file system's own size against the table: more than 2,048 sectors
// short is a fault, bigger is one too.
TEST_F(FsChecks, FileSystemSizeAgainstThePartitionTable) {
    struct Case {
        uint64_t fsSize;
        const char* fault;
    };
    const Case cases[] = {
        {997000, kFaultFsSmaller}, {998000, ""}, {1000000, ""}, {1000001, kFaultFsBigger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fsSize);
        EmptyPartitionList(Disk().pHead);
        PartitionEntry* e = Add("NTFS", 2048, 1000000);
        script->answers.ntfsFsSize = c.fsSize;
        script->answers.ntfsUsed = 400000;
        dtst::ScriptedServicesScope scope(script);
        CheckFileSystemSizes(0, g_Partition.m_pDiskTable);
        EXPECT_STREQ(c.fault, e->szError);
        EXPECT_EQ(c.fault[0] ? 1 : 0, e->bError);
        EXPECT_EQ(400000u * 512, e->qwUsedBytes);
        EXPECT_EQ(600000u * 512, e->qwFreeBytes);
    }
}

TEST_F(FsChecks, FatPartitionsAreMeasuredByTheFatEngine) {
    PartitionEntry* fat32 = Add("FAT32", 2048, 100000);
    PartitionEntry* fat16 = Add("fat16", 200000, 50000);  // names compare in any case
    PartitionEntry* fat12 = Add("FAT12", 300000, 4000);
    script->answers.fatUsed = 1000;
    dtst::ScriptedServicesScope scope(script);
    CheckFileSystemSizes(0, g_Partition.m_pDiskTable);
    for (PartitionEntry* e : {fat32, fat16, fat12}) {
        SCOPED_TRACE(e->szFileSystem);
        EXPECT_EQ(1000u * 512, e->qwUsedBytes);
        EXPECT_EQ(0, e->bError);  // no size reported: nothing to compare
    }
    EXPECT_EQ((std::vector<std::string>{"ScanFatUsage@1048576", "ScanFatUsage@102400000", "ScanFatUsage@153600000"}),
              script->calls);
    EXPECT_EQ(1, script->made);
    EXPECT_EQ(1, script->destroyed);
}

// A file system that claims more than its capacity leaves no free space
// rather than a wrapped-around huge amount.
TEST_F(FsChecks, UsedSpaceBeyondTheCapacityLeavesNoFreeSpace) {
    PartitionEntry* e = Add("NTFS", 2048, 100000);
    script->answers.ntfsUsed = 100001;
    dtst::ScriptedServicesScope scope(script);
    CheckFileSystemSizes(0, g_Partition.m_pDiskTable);
    EXPECT_EQ(100001u * 512, e->qwUsedBytes);
    EXPECT_EQ(0u, e->qwFreeBytes);
}

TEST_F(FsChecks, EntriesThatAreNotMeasured) {
    PartitionEntry* lettered = Add("NTFS", 2048, 100000, 8, "d: Data");
    PartitionEntry* sized = Add("NTFS", 200000, 100000);
    sized->qwUsedBytes = 77;
    PartitionEntry* noCluster = Add("FAT32", 400000, 100000, 0);
    PartitionEntry* other = Add("Ext3", 600000, 100000);
    PartitionEntry* free = Add("Unallocated", 800000, 100000, 0);
    script->answers.ntfsUsed = script->answers.fatUsed = 5;
    script->answers.ntfsFsSize = script->answers.fatFsSize = 1;  // would be "smaller"
    dtst::ScriptedServicesScope scope(script);
    CheckFileSystemSizes(0, g_Partition.m_pDiskTable);
    CheckMinimumSizes(0, g_Partition.m_pDiskTable);
    EXPECT_EQ(0u, lettered->qwUsedBytes);
    EXPECT_EQ(77u, sized->qwUsedBytes);
    for (PartitionEntry* e : {noCluster, other, free}) {
        EXPECT_EQ(0u, e->qwUsedBytes);
        EXPECT_EQ(0u, e->qwMinimumSectors);
        EXPECT_EQ(0, e->bError);
    }
    // The two NTFS entries with a cluster size are still checked for their minimum.
    EXPECT_EQ(4u, script->calls.size());
}

TEST_F(FsChecks, ADiskThatCannotBeOpenedIsSkipped) {
    Attach(tb::DiskMapFile().Disk(0, "d0.img").Fault(0, "open=5"));
    PartitionEntry* e = Add("NTFS", 2048, 100000);
    script->answers.ntfsFsSize = 1;
    dtst::ScriptedServicesScope scope(script);
    CheckFileSystemSizes(0, g_Partition.m_pDiskTable);
    CheckMinimumSizes(0, g_Partition.m_pDiskTable);
    EXPECT_TRUE(script->calls.empty());
    EXPECT_EQ(0, e->bError);
}

// NTFS: the mount test, then the minimum plus 1,000 sectors, kept within the
// partition and at least 16,384 sectors.
TEST_F(FsChecks, NtfsMinimumSize) {
    struct Case {
        bool mounts;
        int result;
        uint64_t minimum;
        uint64_t want;
        const char* fault;
    };
    const Case cases[] = {
        {true, 1, 50000, 51000, ""},
        {true, 37, 50000, 51000, ""},                    // any result with status 1
        {true, 9, 50000, 0, kFaultOpenFailed},           // not measured: status 2, though not 0
        {true, 1, (1ull << 32) + 50000, 100000, kFaultMinimumSize},  // 64 bits: no wrap to 51,000
        {true, 1, 15000, 16384, kFaultMinimumSize},      // 16,000 is under the floor
        {true, 1, 15384, 16384, kFaultMinimumSize},      // exactly the floor counts as under it
        {true, 1, 99500, 100000, kFaultMinimumSize},     // beyond the partition: its size
        {true, 0, 50000, 0, kFaultOpenFailed},
        {false, 1, 50000, 0, kFaultOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        EmptyPartitionList(Disk().pHead);
        PartitionEntry* e = Add("NTFS", 2048, 100000, 8);
        e->qwUsedBytes = 40960 * 512;
        script->answers.mounts = c.mounts;
        script->answers.minimumResult = c.result;
        script->answers.ntfsMinimum = c.minimum;
        script->ntfsArgs.clear();
        dtst::ScriptedServicesScope scope(script);
        CheckMinimumSizes(0, g_Partition.m_pDiskTable);
        EXPECT_EQ(c.want, e->qwMinimumSectors);
        EXPECT_STREQ(c.fault, e->szError);
        EXPECT_EQ(100000u, e->qwCheckedSectors);
        ASSERT_FALSE(script->ntfsArgs.empty());
        const NtfsSizeArgs& a = script->ntfsArgs.front();
        EXPECT_EQ(100000u, a.qwSectorCount);
        EXPECT_EQ(100000u, a.qwSectorCountAgain);
        EXPECT_EQ(40960u / 8, a.qwUsedClusters);
        EXPECT_EQ(8, a.nSectorsPerCluster);
        EXPECT_EQ(512, a.nBytesPerSector);
        EXPECT_EQ(1, a.nFlag);
        EXPECT_EQ(2048u * 512, a.qwBootOffset);
    }
}

// FAT32: opened first; the larger of the engine's minimum and the sectors in
// use, never below what the entry uses, and at least 65,536 sectors.
TEST_F(FsChecks, Fat32MinimumSize) {
    struct Case {
        bool opens;
        uint32_t minimum;
        uint64_t usedSectors;    // ScanFatUsage
        uint64_t usedBytes;      // the entry's
        uint64_t want;
        const char* fault;
    };
    const Case cases[] = {
        {true, 40000, 1000, 0, 65536, kFaultMinimumSize},
        {true, 70000, 1000, 0, 70000, ""},
        {true, 1000, 80000, 0, 80000, ""},
        {true, 70000, 1000, 90000 * 512, 90000, ""},   // raised to what is in use
        {true, 0, 0, 0, 200000, kFaultMinimumSize},    // none: the partition's size
        {false, 70000, 1000, 0, 0, kFaultOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        EmptyPartitionList(Disk().pHead);
        PartitionEntry* e = Add("FAT32", 2048, 200000, 8);
        e->qwUsedBytes = c.usedBytes;
        script->answers.fatOpens = c.opens;
        script->answers.fat32Minimum = c.minimum;
        script->answers.fatUsed = c.usedSectors;
        script->calls.clear();
        dtst::ScriptedServicesScope scope(script);
        CheckMinimumSizes(0, g_Partition.m_pDiskTable);
        EXPECT_EQ(c.want, e->qwMinimumSectors);
        EXPECT_STREQ(c.fault, e->szError);
        EXPECT_EQ(200000u, e->qwCheckedSectors);
        if (c.opens)
            EXPECT_EQ((std::vector<std::string>{"OpenVolume@2048", "GetFat32MinimumSize@1048576",
                                                "ScanFatUsage@1048576"}),
                      script->calls);
        else
            EXPECT_EQ(std::vector<std::string>{"OpenVolume@2048"}, script->calls);
    }
}

TEST_F(FsChecks, Fat16MinimumSizeIsNeverOpenedFirst) {
    PartitionEntry* e = Add("FAT16", 2048, 60000, 4);
    e->qwUsedBytes = 3000 * 512;
    script->answers.fatUsed = 2500;
    script->answers.fat16Minimum = 20000;
    dtst::ScriptedServicesScope scope(script);
    CheckMinimumSizes(0, g_Partition.m_pDiskTable);
    EXPECT_EQ(20000u, e->qwMinimumSectors);
    EXPECT_EQ(0, e->bError);
    EXPECT_EQ((std::vector<std::string>{"ScanFatUsage@1048576", "GetFat16MinimumSize@1048576",
                                        "ScanFatUsage@1048576"}),
              script->calls);
    EXPECT_EQ(std::vector<uint64_t>{2500}, script->fat16UsedSectors);
    EXPECT_EQ(16384u, e->qwCheckedSectors);  // capped at 16,384
}

// The count the minimum was worked out for is capped per file system once
// the count less the first track reaches the cap.
TEST_F(FsChecks, CheckedSectorsAreCapped) {
    struct Case {
        const char* fs;
        bool opens;
        uint64_t count;
        uint64_t want;
    };
    const Case cases[] = {
        {"FAT16", true, 16384 + 62, 16384 + 62}, {"FAT16", true, 16384 + 63, 16384},
        {"FAT32", true, kFat32Cap + 62, kFat32Cap + 62}, {"FAT32", true, kFat32Cap + 63, kFat32Cap},
        {"FAT32", false, kFat32Cap + 63, kFat32Cap + 63}, {"NTFS", true, 1200000, 1200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fs) + " " + std::to_string(c.count));
        EmptyPartitionList(Disk().pHead);
        PartitionEntry* e = Add(c.fs, 2048, c.count, 8);
        script->answers.fatOpens = c.opens;
        script->answers.fat32Minimum = script->answers.fat16Minimum = 70000;
        script->answers.ntfsMinimum = 70000;
        dtst::ScriptedServicesScope scope(script);
        CheckMinimumSizes(0, g_Partition.m_pDiskTable);
        EXPECT_EQ(c.want, e->qwCheckedSectors);
    }
    EXPECT_LT(kDiskSectors, kUncapped);
}

// The first fault found stays; later ones leave the text alone.
TEST_F(FsChecks, TheFirstFaultOfAnEntryWins) {
    PartitionEntry* e = Add("NTFS", 2048, 2000000);  // also runs past the disk's end
    script->answers.ntfsFsSize = 2000001;
    script->answers.mounts = false;
    dtst::ScriptedServicesScope scope(script);
    CheckFileSystemSizes(0, g_Partition.m_pDiskTable);
    CheckMinimumSizes(0, g_Partition.m_pDiskTable);
    CheckPartitionBounds(0, g_Partition.m_pDiskTable);
    EXPECT_EQ(1, e->bError);
    EXPECT_STREQ(kFaultFsBigger, e->szError);
    EXPECT_EQ(kDiskSectors - 1, e->qwLastSector);  // the cut is made all the same
}

TEST_F(FsChecks, PartitionsRunningPastTheDiskAreCutBack) {
    PartitionEntry* inside = Add("NTFS", 2048, 1000000);
    PartitionEntry* over = Add("NTFS", 1100000, 900001);   // ends at 2,000,000
    PartitionEntry* beyond = Add("FAT32", 1600000, 1000);  // starts past the end
    EXPECT_EQ(1, CheckPartitionBounds(0, g_Partition.m_pDiskTable));
    EXPECT_EQ(0, inside->bError);
    EXPECT_EQ(1499999u, over->qwLastSector);
    EXPECT_EQ(400000u, over->qwSectorCount);
    EXPECT_STREQ(kFaultLastSector, over->szError);
    EXPECT_STREQ(kFaultLastSector, beyond->szError);  // its last sector comes first
    EXPECT_EQ(0u, beyond->qwSectorCount);
    // The windows see the cut size.
    uint64_t count = 0;
    g_Partition.GetPartitionSectorCount(0, kStyleMbr, 1100000, count);
    EXPECT_EQ(400000u, count);
}

TEST_F(FsChecks, StartPastTheEndIsAFaultOfItsOwn) {
    PartitionEntry* e = Add("NTFS", 1500000, 1);
    e->qwLastSector = 1499999;  // a damaged entry whose end lies before its start
    CheckPartitionBounds(0, g_Partition.m_pDiskTable);
    EXPECT_STREQ(kFaultFirstSector, e->szError);
}

TEST_F(FsChecks, DiskNumbersAndAbsentDisks) {
    for (int bad : {-1, 64}) {
        tst::BoxRecorder boxes;
        EXPECT_EQ(-1, CheckFileSystemSizes(bad, g_Partition.m_pDiskTable));
        EXPECT_EQ(-1, CheckMinimumSizes(bad, g_Partition.m_pDiskTable));
        EXPECT_EQ(-1, CheckPartitionBounds(bad, g_Partition.m_pDiskTable));
        ASSERT_EQ(3u, boxes.Boxes().size());
        EXPECT_EQ("Invalid disk ID.", boxes.Boxes()[0].text);
    }
    // Disk 5 is not in the table: nothing to do.
    dtst::ScriptedServicesScope scope(script);
    EXPECT_EQ(1, CheckFileSystemSizes(5, g_Partition.m_pDiskTable));
    EXPECT_EQ(1, CheckMinimumSizes(5, g_Partition.m_pDiskTable));
    EXPECT_EQ(1, CheckPartitionBounds(5, g_Partition.m_pDiskTable));
    EXPECT_TRUE(script->calls.empty());
}

// Both measuring checks start alike: a disk that is not in the table makes
// no services; services that are absent, or a disk whose sector size is
// unknown, measure nothing. Each check returns 1 and leaves the entries as
// they were.
TEST_F(FsChecks, WhenTheMeasuringChecksMeasureNothing) {
    struct Case {
        const char* what;
        int disk;
        bool present;
        uint32_t bytesPerSector;
        int servicesMade;
    };
    const Case cases[] = {
        {"disk not in the table", 5, true, 512, 0},
        {"services absent", 0, false, 512, 1},
        {"no sector size", 0, true, 0, 1},
    };
    using Check = int (*)(int, DiskTable*);
    const std::pair<const char*, Check> checks[] = {{"sizes", CheckFileSystemSizes}, {"minimum", CheckMinimumSizes}};
    PartitionEntry* ntfs = Add("NTFS", 2048, 100000);
    PartitionEntry* fat = Add("FAT32", 200000, 300000);
    for (const Case& c : cases) {
        for (const auto& [name, check] : checks) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            auto s = std::make_shared<dtst::FsScript>();
            s->present = c.present;
            dtst::ScriptedServicesScope scope(s);
            g_aDiskGeometry[0].nBytesPerSector = c.bytesPerSector;
            EXPECT_EQ(1, check(c.disk, g_Partition.m_pDiskTable));
            g_aDiskGeometry[0].nBytesPerSector = 512;
            EXPECT_EQ(c.servicesMade, s->made);
            EXPECT_EQ(s->made, s->destroyed);
            EXPECT_TRUE(s->calls.empty());
            for (PartitionEntry* e : {ntfs, fat}) ExpectUnmeasured(*e);
        }
    }
}

} // namespace
