// The start-up disk scan as a whole: every disk's list by its state, the
// names and checks afterwards, the repair question, the flag set last, and
// the thread's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "common/ErrorBox.h"
#include "disk/DiskScanThread.h"
#include "disk/ExtendedPartitionRepair.h"
#include "disk/FileSystemChecks.h"
#include "platform/ByteView.h"
#include "platform/InterfaceBoxes.h"
#include "platform/OsVersion.h"
#include "platform/WorkerThread.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/LdmDisk.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/disk/DiskFixture.h"

namespace {

using dtst::EntryAt;
using dtst::ListOf;
using dtst::Row;

constexpr uint64_t kStartupTotal = 1000000;

class StartupScan : public dtst::DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        g_bDiskScanDone = false;
        g_bGptSupported = true;
    }
    void TearDown() override {
        g_bDiskScanDone = false;
        g_bCancelRequest = false;
        g_hDiskScanThread.reset();
        plm::SetOsVersionSource(nullptr);
        DiskTest::TearDown();
    }
    // The table as the application sets it up, then the scan on this thread.
    void RunScan() {
        g_Partition.AllocateTables();
        g_Partition.m_ScanParams = DiskScanParams{g_Partition.m_pDiskTable, &g_nScanDisk, &g_nScanPartitionCount};
        EXPECT_EQ(1u, DiskScanThread(&g_Partition.m_ScanParams));
        EXPECT_TRUE(g_bDiskScanDone.load());
    }
    std::string Image(int n) { return "d" + std::to_string(n) + ".img"; }
};

TEST(WindowsVersion, GptSupportByVersion) {
    struct Case {
        int major, minor, sp;
        bool gpt;
    };
    const Case cases[] = {{5, 1, 3, false}, {5, 2, 0, false}, {5, 2, 1, true}, {6, 0, 0, true},
                          {10, 0, 0, true}, {4, 0, 6, false}, {5, 0, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " sp" << c.sp);
        plm::SetOsVersionSource([&](plm::OsVersion& v) {
            v = {c.major, c.minor, c.sp};
            return true;
        });
        EXPECT_EQ(c.major, g_Partition.GetWindowsVersion());
        EXPECT_EQ(c.major, g_nWinMajor);
        EXPECT_EQ(c.minor, g_nWinMinor);
        EXPECT_EQ(c.sp, g_nWinServicePackMajor);
        EXPECT_EQ(1, g_Partition.CheckGptSupport());
        EXPECT_EQ(c.gpt, g_bGptSupported);
    }
    // A system that does not tell its version: 0, and nothing changes.
    plm::SetOsVersionSource([](plm::OsVersion&) { return false; });
    EXPECT_EQ(0, g_Partition.GetWindowsVersion());
    EXPECT_EQ(5, g_nWinMajor);
    plm::SetOsVersionSource(nullptr);
    EXPECT_GE(g_Partition.GetWindowsVersion(), 5);  // the emulator's own answer
}

// Disks in every state the scan tells apart, with a gap in the numbering.
TEST_F(StartupScan, EveryDiskGetsItsListNamesAndChecks) {
    {
        tb::SparseImage img(Path(Image(0)), kStartupTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 131072).Primary(1, 0x0C, 200000, 140000).Write(img);
        tb::NtfsVolume().Write(img, 2048);
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat32;
        f.sectors = 140000;
        f.sectorsPerCluster = 1;
        f.label = "BACKUP";
        tb::FatVolume(img, 200000, f).Flush();
    }
    {
        tb::SparseImage img(Path(Image(2)), 300000 * 512);
        tb::LdmDisk l;
        l.Disk(0x403, "Disk1", l.header.diskId).SimpleVolume(0x420, 0x403, "Volume1", 10000, 50000);
        l.WriteMbrDisk(img);
    }
    { tb::SparseImage img(Path(Image(3)), kStartupTotal * 512); }  // blank: no 0x55AA
    {
        tb::SparseImage img(Path(Image(4)), kStartupTotal * 512);
        tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 133119).Write(img);
        tb::NtfsOptions o;
        o.label = "Gpt";
        tb::NtfsVolume(o).Write(img, 2048);
    }
    {
        tb::SparseImage img(Path(Image(5)), kStartupTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 131072).Write(img);
    }
    Attach(tb::DiskMapFile()
               .Disk(0, Image(0))
               .Disk(2, Image(2))
               .Disk(3, Image(3))
               .Disk(4, Image(4))
               .Disk(5, Image(5), true)
               .Volume('D', 0, 2048, "label=System free=65536"));
    RunScan();

    EXPECT_FALSE(g_Partition.IsDiskPresent(1));
    EXPECT_EQ(5, g_nScanDisk.load());
    const std::vector<Row> disk0 = {
        {2048, 133119, 131072, kKindPrimary, "NTFS", "d: System"},
        {133120, 199999, 66880, kKindMbrFree, "Unallocated", "(*)"},
        {200000, 339999, 140000, kKindPrimary, "FAT32", "(*)BACKUP     "},
        {340000, kStartupTotal - 1, kStartupTotal - 340000, kKindMbrFree, "Unallocated", "(*)"},
    };
    EXPECT_EQ(disk0, ListOf(0));
    EXPECT_EQ(131072u * 512 - 65536, EntryAt(0, 2048)->qwUsedBytes);

    // The dynamic disk: its volume and free stretches, renamed by the naming pass.
    const std::vector<Row> disk2 = {
        {34, 10062, 10029, kKindMbrFree, "Unallocated", "(*) New volume"},
        {10063, 60062, 50000, kKindPrimary, "", "(*) New volume"},
        {60063, 299999, 239937, kKindMbrFree, "Unallocated", "(*) New volume"},
    };
    EXPECT_EQ(disk2, ListOf(2));

    // A disk without a partition table: one whole-disk entry.
    std::vector<Row> disk3 = ListOf(3);
    ASSERT_EQ(1u, disk3.size());
    EXPECT_EQ(2048u, disk3[0].start);
    EXPECT_EQ(kStartupTotal - 1, disk3[0].last);
    EXPECT_EQ("Unallocated", disk3[0].fileSystem);

    EXPECT_STREQ("(*)Gpt", EntryAt(4, 2048)->szName);

    // A write-protected disk gets its one entry and no naming.
    const std::vector<Row> disk5 = {{2048, kStartupTotal - 1, kStartupTotal - 2048, kKindMbrFree, "", "Disk is write protect"}};
    EXPECT_EQ(disk5, ListOf(5));
}

// The checks at the end of the scan measure the unlettered NTFS partitions
// from their cluster bitmaps: the used bytes come from the count, a file
// system more than 2,048 sectors short of its partition is a fault, and the
// whole scan writes nothing to any disk.
TEST_F(StartupScan, UnletteredNtfsPartitionsAreMeasuredAndNothingIsWritten) {
    constexpr uint64_t kPart = 1000000;
    // The boot sectors' totals: 997,000 is 3,000 short of the partition, 998,000 only 2,000.
    const uint64_t totals[] = {997000, 998000};
    const uint64_t starts[] = {2048, 2048 + kPart};
    {
        tb::SparseImage img(Path(Image(0)), (2048 + 2 * kPart) * 512);
        tb::MbrDisk().Primary(0, 0x07, starts[0], kPart).Primary(1, 0x07, starts[1], kPart).Write(img);
        for (int i = 0; i < 2; ++i) {
            tb::NtfsOptions o;
            o.totalSectors = totals[i] + 1;
            o.label = "Part" + std::to_string(i);
            tb::NtfsVolume v(o);
            v.Write(img, starts[i]);
            // Four of every eight clusters free, over the whole bitmap.
            std::vector<uint8_t> bitmap((totals[i] / 8 + 7) / 8, 0x0F);
            img.Write(starts[i] * 512 + v.BitmapRuns()[0].lcn * v.ClusterBytes(), bitmap);
        }
    }
    Attach(tb::DiskMapFile().Disk(0, Image(0)));
    RunScan();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(totals[i]);
        const PartitionEntry* e = EntryAt(0, starts[i]);
        ASSERT_NE(nullptr, e);
        // Only whole bitmap bytes inside the file system count: total / 64 of them.
        const uint64_t used = totals[i] - totals[i] / 64 * 4 * 8;
        EXPECT_EQ(used * 512, e->qwUsedBytes);
        EXPECT_EQ(kPart * 512 - used * 512, e->qwFreeBytes);
    }
    EXPECT_EQ(1, EntryAt(0, starts[0])->bError);
    EXPECT_STREQ(kFaultFsSmaller, EntryAt(0, starts[0])->szError);
    EXPECT_EQ(0, EntryAt(0, starts[1])->bError);
    EXPECT_EQ(0u, plm::DiskMap::Active()->WriteRequests(0));
}

// The checks mount every NTFS partition and keep its smallest size: the end
// of $MFT's first run or the clusters in use, whichever lies further, plus 2
// clusters and a margin of 1,000 sectors. A file system bigger than its
// partition, or one so full that its minimum passes the partition, is a
// fault; the scan writes nothing.
TEST_F(StartupScan, NtfsPartitionsAreMountedForTheirMinimumSizes) {
    constexpr uint64_t kPart = 1000000;
    struct Case {
        uint64_t start, total;  // total: the boot sector's sectors
        bool nearlyFull;
        const char* fault;
    };
    const Case cases[] = {
        {2048, 997000, false, kFaultFsSmaller},
        {2048 + kPart, 998000, false, ""},
        {2048 + 2 * kPart, 999999, true, kFaultMinimumSize},
        {2048 + 3 * kPart, 1000500, false, kFaultFsBigger},  // last: its clusters may run past its partition
    };
    uint64_t mftEnd[4] = {};
    {
        tb::SparseImage img(Path(Image(0)), (2048 + 4 * kPart + 4096) * 512);
        tb::MbrDisk m;
        for (int i = 0; i < 4; ++i) m.Primary(i, 0x07, cases[i].start, kPart);
        m.Write(img);
        for (int i = 0; i < 4; ++i) {
            tb::NtfsOptions o;
            o.totalSectors = cases[i].total + 1;
            tb::NtfsVolume v(o);
            v.Write(img, cases[i].start);
            mftEnd[i] = v.MftRuns().front().lcn + v.MftRuns().front().length - 1;
            if (!cases[i].nearlyFull) continue;
            // All in use but 104 clusters.
            std::vector<uint8_t> bitmap(cases[i].total / 8 / 8, 0xFF);
            std::fill(bitmap.begin() + 5000, bitmap.begin() + 5013, 0);
            img.Write(cases[i].start * 512 + v.BitmapRuns()[0].lcn * v.ClusterBytes(), bitmap);
        }
    }
    Attach(tb::DiskMapFile().Disk(0, Image(0)));
    RunScan();

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].total);
        const PartitionEntry* e = EntryAt(0, cases[i].start);
        ASSERT_NE(nullptr, e);
        EXPECT_STREQ(cases[i].fault, e->szError);
        if (i == 3) continue;
        const uint64_t usedClusters = e->qwUsedBytes / (8 * 512);
        const uint64_t want = (std::max(mftEnd[i], usedClusters - 1) + 2) * 8 + 1000;
        EXPECT_EQ(cases[i].nearlyFull ? kPart : want, e->qwMinimumSectors);
        if (cases[i].nearlyFull) {
            EXPECT_GT(want, kPart);
        }
    }
    EXPECT_EQ(0u, plm::DiskMap::Active()->WriteRequests(0));
}

// The unlettered FAT16 and FAT32 partitions are measured by the FAT engine:
// the used bytes from the first FAT (FAT16) or the FSInfo free count (FAT32),
// a minimum size from the used clusters, and the scan writes nothing.
TEST_F(StartupScan, UnletteredFatPartitionsAreMeasuredAndNothingIsWritten) {
    struct Case {
        tb::FatKind kind;
        uint8_t type;
        uint64_t start, sectors;
        uint32_t files;  // clusters taken by files besides the root
    };
    // Enough in use that the smallest size lies above the floors (16,384 and 65,536 sectors).
    const Case cases[] = {{tb::FatKind::Fat16, 0x06, 2048, 100000, 6000},
                          {tb::FatKind::Fat32, 0x0C, 200000, 300000, 30000}};
    uint64_t used[2] = {};
    {
        tb::SparseImage img(Path(Image(0)), 600000 * 512);
        tb::MbrDisk m;
        for (int i = 0; i < 2; ++i) m.Primary(i, cases[i].type, cases[i].start, cases[i].sectors);
        m.Write(img);
        for (int i = 0; i < 2; ++i) {
            tb::FatFormat f;
            f.kind = cases[i].kind;
            f.sectors = cases[i].sectors;
            f.sectorsPerCluster = 4;
            tb::FatVolume v(img, cases[i].start, f);
            v.AddFileOfSize("/BIG.BIN", uint64_t(cases[i].files) * v.ClusterBytes());
            v.Flush();
            // FAT16 counts free clusters only; FAT32's FSInfo count leaves out the reserved area and the FATs too.
            used[i] = cases[i].sectors - uint64_t(v.FreeClusters()) * f.sectorsPerCluster;
            if (cases[i].kind == tb::FatKind::Fat32) used[i] -= v.ReservedSectors() + 2ull * v.SectorsPerFat();
        }
    }
    Attach(tb::DiskMapFile().Disk(0, Image(0)));
    RunScan();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PartitionEntry* e = EntryAt(0, cases[i].start);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(used[i] * 512, e->qwUsedBytes);
        EXPECT_EQ((cases[i].sectors - used[i]) * 512, e->qwFreeBytes);
        EXPECT_EQ(0, e->bError) << e->szError;
        // Measured, not the floor or the partition's own size.
        EXPECT_GT(e->qwMinimumSectors, uint64_t(cases[i].files) * 4 * 4 / 3);
        EXPECT_LT(e->qwMinimumSectors, cases[i].sectors);
    }
    EXPECT_EQ(0u, plm::DiskMap::Active()->WriteRequests(0));
}

// A broken extended entry is offered for repair before the MBR list is
// built; on OK the list is built from the rewritten table.
TEST_F(StartupScan, BrokenExtendedPartitionIsRepairedBeforeTheList) {
    {
        tb::SparseImage img(Path(Image(0)), kStartupTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 100000).Extended(1, 0, 50000, 0x0F).Primary(2, 0x07, 200000, 100000)
            .Write(img);
    }
    Attach(tb::DiskMapFile().Disk(0, Image(0)));
    tst::BoxRecorder boxes(kIdOk);
    RunScan();
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ(kRepairQuestion, boxes.Boxes()[0].text);
    EXPECT_TRUE(boxes.Boxes()[0].ownerless);
    // The table now holds the two primaries in slots 0 and 1.
    auto dev = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::Read);
    std::vector<uint8_t> mbr(512);
    ASSERT_TRUE(dev->ReadAt(0, mbr.data(), 512));
    EXPECT_EQ(0x07, mbr[446 + 16 + 4]);
    EXPECT_EQ(200000u, plm::ByteView(mbr.data(), 512).u32(446 + 16 + 8));
    EXPECT_EQ(0, mbr[446 + 32 + 4]);
    std::vector<uint64_t> starts;
    for (const Row& r : ListOf(0))
        if (r.kind == kKindPrimary) starts.push_back(r.start);
    EXPECT_EQ((std::vector<uint64_t>{2048, 200000}), starts);
}

// On the scan's own thread the question comes up on the interface thread and
// the scan waits for it: OK takes the broken entry out before the list is
// built, Cancel leaves the table as it was.
TEST_F(StartupScan, RepairQuestionOfTheScanThreadIsAnsweredOnTheInterfaceThread) {
    struct Case {
        int answer;
        uint8_t slot1Type;
    };
    for (const Case c : {Case{kIdOk, 0x07}, Case{kIdCancel, 0x0F}}) {
        SCOPED_TRACE(c.answer);
        {
            tb::SparseImage img(Path(Image(0)), kStartupTotal * 512);
            tb::MbrDisk().Primary(0, 0x07, 2048, 100000).Extended(1, 0, 50000, 0x0F).Primary(2, 0x07, 200000, 100000)
                .Write(img);
        }
        Attach(tb::DiskMapFile().Disk(0, Image(0)));
        ASSERT_TRUE(plm::InstallInterfaceBoxes());
        tst::BoxRecorder boxes(c.answer);
        g_bDiskScanDone = false;
        g_Partition.AllocateTables();
        ASSERT_EQ(1, g_Partition.StartDiskScan());
        ASSERT_TRUE(g_hDiskScanThread);
        ASSERT_TRUE(g_hDiskScanThread->Wait(~0u));
        plm::RemoveInterfaceBoxes();
        EXPECT_TRUE(g_bDiskScanDone.load());
        const auto shown = boxes.Boxes();
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(kRepairQuestion, shown[0].text);
        EXPECT_EQ("异常!", shown[0].caption);
        EXPECT_EQ(kMbOkCancel, shown[0].type);
        EXPECT_EQ(GetCurrentThreadId(), shown[0].thread);
        auto dev = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::Read);
        std::vector<uint8_t> mbr(512);
        ASSERT_TRUE(dev->ReadAt(0, mbr.data(), 512));
        EXPECT_EQ(c.slot1Type, mbr[446 + 16 + 4]);
        g_hDiskScanThread.reset();
    }
}

TEST_F(StartupScan, DiskOfLargeSectorsIsListedNormally) {
    const uint64_t total = 200000;
    {
        tb::SparseImage img(Path(Image(0)), total * 4096, 4096);
        tb::MbrDisk().Primary(0, 0x07, 256, 100000).Write(img);
        img.WriteSector(256, dtst::BootSector("NTFS", 4096, 1, 4096));
    }
    Attach(tb::DiskMapFile().Disk(0, Image(0), false, 4096));
    RunScan();
    const PartitionEntry* e = EntryAt(0, 256);
    ASSERT_TRUE(e);
    EXPECT_STREQ("NTFS", e->szFileSystem);
    EXPECT_EQ(1, e->bInLayout);  // named: the naming pass ran for it
    EXPECT_STREQ("(*)New Volume", e->szName);
}

TEST_F(StartupScan, GptDiskOnASystemWithoutGptSupport) {
    {
        tb::SparseImage img(Path(Image(0)), kStartupTotal * 512);
        tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 133119).Write(img);
    }
    Attach(tb::DiskMapFile().Disk(0, Image(0)));
    g_bGptSupported = false;
    RunScan();
    std::vector<Row> rows = ListOf(0);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("GPT Disk(This windows operating system DOES NOT support GPT partition style)", rows[0].name);
}

// The thread: started with a clear cancel request, it sets the flag when done.
TEST_F(StartupScan, StartedOnItsOwnThread) {
    {
        tb::SparseImage img(Path(Image(0)), kStartupTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 131072).Write(img);
    }
    Attach(tb::DiskMapFile().Disk(0, Image(0)));
    g_Partition.AllocateTables();
    g_bCancelRequest = true;
    EXPECT_EQ(1, g_Partition.StartDiskScan());
    EXPECT_FALSE(g_bCancelRequest.load());
    EXPECT_EQ(g_Partition.m_pDiskTable, g_Partition.m_ScanParams.pDiskTable);
    EXPECT_EQ(&g_nScanDisk, g_Partition.m_ScanParams.pnScanDisk);
    EXPECT_EQ(&g_nScanPartitionCount, g_Partition.m_ScanParams.pnScanPartitionCount);
    ASSERT_TRUE(g_hDiskScanThread);
    ASSERT_TRUE(g_hDiskScanThread->Wait(~0u));
    EXPECT_TRUE(g_bDiskScanDone.load());
    EXPECT_EQ(1u, ListOf(0).size() - 1);  // the partition and the free rest
    EXPECT_EQ(0, g_Partition.RequestCancel());
    EXPECT_TRUE(g_bCancelRequest.load());
}

TEST_F(StartupScan, ThreadThatCannotStartEndsTheProgram) {
    struct Case {
        int errnoValue;
        std::string text;
    };
    const Case cases[] = {
        {ENOMEM, "分配物理内存失败,请关闭部分程序再试。"},
        {EAGAIN, "错误发生,错误代码 :164"},
        {1455, "页面文件太小，无法完成操作。请更改虚拟内存的大小: 请右键点击'我的电脑',选择'属性-高级(或高级系统设置)-性能-"
               "设置-高级-虚拟内存-更改-自定义大小(推荐选择非系统盘)-初始化=1024,最大值>=2048.32位操作系统注意不能超过"
               "内存寻址范围4GB'"},
    };
    g_Partition.AllocateTables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        tst::BoxRecorder boxes;
        plm::WorkerThread::FailNextStarts(c.errnoValue);
        EXPECT_EQ(88, tst::ExitCodeOf([] { g_Partition.StartDiskScan(); }));
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ(c.text, boxes.Boxes()[0].text);
        EXPECT_EQ("异常!", boxes.Boxes()[0].caption);
        EXPECT_FALSE(g_hDiskScanThread);
    }
}

} // namespace
