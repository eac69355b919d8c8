// The first two passes of the start-up scan: partition styles, geometry,
// and the disks that end the program because they cannot be opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/disk/DiskFixture.h"

namespace {

constexpr uint64_t kStyleTotal = 200000;

// Fixture for the first two start-up passes; every test allocates the tables and then runs
// DetectPartitionStyles before ReadDiskGeometries, the order the later assertions depend on.
class StyleDetection : public dtst::DiskTest {
protected:
    // A GPT disk whose entry `ldmIndex` (none when negative) is an LDM
    // metadata partition; entries before it are small basic partitions.
    static tb::GptDisk GptWithLdmAt(int ldmIndex) {
        // Entries before `ldmIndex` are one-sector partitions starting at sector 1000 + i, so they
        // push the LDM entry deeper into the entry array without overlapping the 2048–4095
        // partition.
        tb::GptDisk gpt;
        for (int i = 0; i < ldmIndex; ++i) gpt.Add(tb::GptDisk::kBasicData, 1000 + i, 1000 + i);
        if (ldmIndex >= 0) gpt.Add(tb::GptDisk::kLdmMetadata, 2048, 4095);
        else gpt.Add(tb::GptDisk::kBasicData, 2048, 4095);
        return gpt;
    }
};

TEST_F(StyleDetection, StyleOfEveryKindOfDisk) {
    // One row per image: the label used in failure traces, the expected style, the sector size of
    // the image and map, and a writer that lays down the table.
    struct Disk {
        const char* what;
        int style;
        uint32_t sectorSize;
        void (*write)(tb::SparseImage&);
    };
    // Per the labels, entry 116 falls in LBA 31 and entry 120 in LBA 32 (four 128-byte entries per
    // 512-byte sector, starting at LBA 2); the expectations show an LDM entry is honoured only up
    // to LBA 31.
    const Disk disks[] = {
        {"MBR with partitions", kStyleMbr, 512,
         [](tb::SparseImage& i) { tb::MbrDisk().Primary(0, 0x07, 2048, 5000).Write(i); }},
        {"first entry 0x42 and a signature: dynamic", kStyleDynamicMbr, 512,
         [](tb::SparseImage& i) { tb::MbrDisk().Primary(0, 0x42, 63, 5000).Write(i); }},
        {"first entry 0x42 without a signature", kStyleMbr, 512,
         [](tb::SparseImage& i) { tb::MbrDisk(0).Primary(0, 0x42, 63, 5000).Write(i); }},
        {"0x42 in the second entry only", kStyleMbr, 512,
         [](tb::SparseImage& i) { tb::MbrDisk().Primary(1, 0x42, 63, 5000).Write(i); }},
        {"signature, no partitions", kStyleMbr, 512, [](tb::SparseImage& i) { tb::MbrDisk().Write(i); }},
        {"blank", kStyleUnknown, 512, [](tb::SparseImage&) {}},
        {"GPT", kStyleGpt, 512, [](tb::SparseImage& i) { GptWithLdmAt(-1).Write(i); }},
        {"GPT, LDM entry in LBA 31", kStyleDynamicGpt, 512, [](tb::SparseImage& i) { GptWithLdmAt(116).Write(i); }},
        {"GPT, LDM entry in LBA 32", kStyleGpt, 512, [](tb::SparseImage& i) { GptWithLdmAt(120).Write(i); }},
        {"GPT of 4,096-byte sectors", kStyleGpt, 4096, [](tb::SparseImage& i) { GptWithLdmAt(-1).Write(i); }},
        {"dynamic GPT of 4,096-byte sectors", kStyleDynamicGpt, 4096,
         [](tb::SparseImage& i) { GptWithLdmAt(2).Write(i); }},
        {"MBR of 4,096-byte sectors", kStyleMbr, 4096,
         [](tb::SparseImage& i) { tb::MbrDisk().Primary(0, 0x07, 256, 5000).Write(i); }},
    };
    tb::DiskMapFile map;
    // Disk n is backed by its own file d<n>.img of kStyleTotal sectors at that disk's sector size,
    // so array index, disk number and row index all match.
    for (size_t n = 0; n < std::size(disks); ++n) {
        std::string file = "d" + std::to_string(n) + ".img";
        tb::SparseImage img(Path(file), kStyleTotal * disks[n].sectorSize, disks[n].sectorSize);
        disks[n].write(img);
        map.Disk(static_cast<int>(n), file, false, disks[n].sectorSize);
    }
    Attach(map);
    g_Partition.AllocateTables();
    // The pass reports 1 even though some disks are blank or have odd tables; none of these cases
    // stops it.
    EXPECT_EQ(1, DetectPartitionStyles());
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    for (size_t n = 0; n < std::size(disks); ++n) {
        SCOPED_TRACE(disks[n].what);
        // The style array filled by pass 1 and the table's style set by pass 2 must agree for
        // every present disk.
        EXPECT_EQ(disks[n].style, g_anPartitionStyle[n]);
        EXPECT_EQ(disks[n].style, g_Partition.GetPartitionStyle(static_cast<int>(n)));
    }
    // Disks that do not exist keep style 0 in the array and 9 in the table.
    EXPECT_EQ(kStyleMbr, g_anPartitionStyle[std::size(disks)]);
    // Index std::size(disks) is the first number with no disk behind it.
    EXPECT_EQ(kStyleUnknown, g_Partition.GetPartitionStyle(std::size(disks)));
}

TEST_F(StyleDetection, GeometryNameTokenAndWritableFlag) {
    {
        // The inner block destroys the image objects before Attach maps their files; b.img is left
        // blank.
        tb::SparseImage a(Path("a.img"), kStyleTotal * 512), b(Path("b.img"), kStyleTotal * 4096, 4096);
        tb::MbrDisk().Primary(0, 0x07, 63, 5000).Write(a);
    }
    // Disks 0 and 2; disk 2 read-only with 4,096-byte sectors.
    Attach(tb::DiskMapFile().Disk(0, "a.img").Disk(2, "b.img", true, 4096));
    g_Partition.AllocateTables();
    DetectPartitionStyles();
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    const DiskTable& t = *g_Partition.m_pDiskTable;

    const DiskEntry& d0 = t.aDisks[0];
    EXPECT_EQ(0, d0.nDisk);
    EXPECT_STREQ("Disk 0", d0.szName);
    EXPECT_EQ(1, d0.bWritable);
    // Only the low 32 bits of the token may be set for disk 0.
    EXPECT_EQ(0u, d0.qwToken >> 32);
    // With 255 tracks and 63 sectors, a cylinder is 16065 sectors, so 200000 sectors give 12 whole
    // cylinders.
    EXPECT_EQ(kStyleTotal / 16065, d0.qwCylinders);
    EXPECT_EQ(255u, d0.nTracksPerCylinder);
    EXPECT_EQ(63u, d0.nSectorsPerTrack);
    EXPECT_EQ(512u, d0.nBytesPerSector);
    // The extended geometry request succeeds here, so the total is the exact image size, not whole
    // cylinders.
    EXPECT_EQ(kStyleTotal, d0.qwTotalSectors);
    EXPECT_EQ(kStyleTotal * 512, d0.qwDiskBytes);
    EXPECT_EQ(0, d0.nLayoutCount);
    EXPECT_EQ(kStyleMbr, d0.nStyle);
    EXPECT_EQ(kStyleTotal, g_aDiskGeometry[0].qwTotalSectors);
    EXPECT_EQ(kStyleTotal / 16065, g_aDiskGeometry[0].qwCylinders);

    // A gap in the numbering: disk 1 stays absent.
    EXPECT_EQ(-1, t.aDisks[1].nDisk);
    EXPECT_STREQ("", t.aDisks[1].szName);
    EXPECT_FALSE(g_Partition.IsDiskPresent(1));
    // An absent disk's geometry slot keeps 512 bytes per sector.
    EXPECT_EQ(512u, g_aDiskGeometry[1].nBytesPerSector);

    const DiskEntry& d2 = t.aDisks[2];
    EXPECT_STREQ("Disk 2", d2.szName);
    EXPECT_EQ(0, d2.bWritable);
    EXPECT_EQ(4096u, d2.nBytesPerSector);
    EXPECT_EQ(4096u, g_aDiskGeometry[2].nBytesPerSector);
    EXPECT_EQ(kStyleTotal, d2.qwTotalSectors);
    // A blank image has no table, and being read-only does not change its style.
    EXPECT_EQ(kStyleUnknown, d2.nStyle);  // blank
}

TEST_F(StyleDetection, OldGeometryRequestWhenTheExtendedOneFails) {
    {
        tb::SparseImage a(Path("a.img"), kStyleTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 63, 5000).Write(a);
    }
    // Only the extended geometry request fails, so pass 2 falls back to the older request.
    Attach(tb::DiskMapFile().Disk(0, "a.img").Fault(0, "fail=geometry_ex"));
    g_Partition.AllocateTables();
    DetectPartitionStyles();
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    // The size comes from the cylinders then, whole cylinders only.
    const uint64_t chs = kStyleTotal / 16065 * 16065;
    EXPECT_EQ(chs, g_Partition.GetDiskSectorCount(0));
    EXPECT_EQ(chs * 512, g_Partition.m_pDiskTable->aDisks[0].qwDiskBytes);
    EXPECT_EQ(kStyleMbr, g_anPartitionStyle[0]);
}

TEST_F(StyleDetection, DiskWithoutSectorSizeStopsBothPasses) {
    {
        tb::SparseImage a(Path("a.img"), kStyleTotal * 512), b(Path("b.img"), kStyleTotal * 512), c(Path("c.img"), kStyleTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 63, 5000).Write(a);
        tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 9999).Write(c);
    }
    // Disk 1 fails both geometry requests, so neither pass can learn its sector size.
    Attach(tb::DiskMapFile().Disk(0, "a.img").Disk(1, "b.img").Disk(2, "c.img").Fault(1, "fail=geometry_ex,geometry"));
    tst::BoxRecorder boxes;
    g_Partition.AllocateTables();
    // Pass 1 still returns 1 after it stops early.
    EXPECT_EQ(1, DetectPartitionStyles());
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    // Pass 1 says so once and stops: the GPT disk after it keeps style 0.
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("获取硬盘信息失败.", shown[0].text);
    // Disk 2 holds a GPT, so keeping the default kStyleMbr proves pass 1 never reached it.
    EXPECT_EQ(kStyleMbr, g_anPartitionStyle[2]);
    // Pass 2 stops silently: disk 1 has its number but no name, disk 2 stays absent.
    const DiskTable& t = *g_Partition.m_pDiskTable;
    EXPECT_STREQ("Disk 0", t.aDisks[0].szName);
    // Pass 2 has written the disk number before stopping, but not the name.
    EXPECT_EQ(1, t.aDisks[1].nDisk);
    EXPECT_STREQ("", t.aDisks[1].szName);
    EXPECT_EQ(-1, t.aDisks[2].nDisk);
}

TEST_F(StyleDetection, DriveLayoutFailures) {
    {
        tb::SparseImage a(Path("a.img"), kStyleTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 63, 5000).Write(a);
    }
    // Both layout requests fail, so pass 1 has no way to tell the disk's style.
    Attach(tb::DiskMapFile().Disk(0, "a.img").Fault(0, "fail=layout_ex,layout"));
    tst::BoxRecorder boxes;
    g_Partition.AllocateTables();
    // Pass 1 cannot tell the style: the program ends.
    EXPECT_EQ(32, tst::ExitCodeOf([] { DetectPartitionStyles(); }));
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ("获取硬盘信息失败.", boxes.Boxes()[0].text);
    // Pass 2 takes the geometry and marks the style unknown.
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    // Still one box: pass 2 tolerates the layout failure without a message.
    EXPECT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ(kStyleUnknown, g_Partition.GetPartitionStyle(0));
    EXPECT_EQ(kStyleTotal, g_Partition.GetDiskSectorCount(0));
    EXPECT_STREQ("Disk 0", g_Partition.m_pDiskTable->aDisks[0].szName);

    // Only the extended request failing: the old one decides.
    Attach(tb::DiskMapFile().Disk(0, "a.img").Fault(0, "fail=layout_ex"));
    EXPECT_EQ(1, DetectPartitionStyles());
    EXPECT_EQ(kStyleMbr, g_anPartitionStyle[0]);
}

// Parameter of OpenFailures: the error the open of disk 3 fails with, whether pass 1 or pass 2
// runs, and the exact message expected.
struct OpenFailure {
    uint32_t error;
    bool firstPass;
    const char* text;
};

class OpenFailures : public StyleDetection, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, DiskInUseOrAccessDeniedEndsTheProgram) {
    { tb::SparseImage a(Path("a.img"), kStyleTotal * 512), b(Path("b.img"), kStyleTotal * 512); }
    // Disk 3 comes after a gap in the numbering; disk 0 opens normally, so the failure is tied to
    // disk 3 and its number appears in the text.
    Attach(tb::DiskMapFile().Disk(0, "a.img").Disk(3, "b.img").Fault(3, "open=" + std::to_string(GetParam().error)));
    tst::BoxRecorder boxes;
    g_Partition.AllocateTables();
    int code = tst::ExitCodeOf([] {
        if (GetParam().firstPass) DetectPartitionStyles();
        else ReadDiskGeometries(g_Partition.m_pDiskTable);
    });
    EXPECT_EQ(32, code);
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(GetParam().text, shown[0].text);
    // Every case also shares the same caption, while each pass uses its own wording for the same
    // error.
    EXPECT_EQ("异常!", shown[0].caption);
}

// Four cases: the two errors of the test's name, each under both passes.
INSTANTIATE_TEST_SUITE_P(
    Passes, OpenFailures,
    ::testing::Values(
        OpenFailure{32, true, "打开硬盘 3 失败,因为硬盘正被其他进程使用. 请关闭其他的硬盘维护工具后再尝试."},
        OpenFailure{5, true,
                    "打开硬盘 3 失败,请确定你登陆的账户拥有管理员权限,如果你是windows vista/win7/2008的用户,"
                    "请以管理员权限运行程序 - 右键单击程序,然后点击 '以管理员身份运行'."},
        OpenFailure{32, false, "打开硬盘 3 失败, 因为硬盘正在被其他程序占用. 请关闭其他磁盘维护软件然后再试试."},
        OpenFailure{5, false,
                    "打开硬盘 3 失败. 请确定你有管理员权限.如果你是windows vista/win7/win2008的用户,"
                    "请试试-'点击右键,以管理员身份运行.'"}));

TEST_F(StyleDetection, OtherOpenErrorsMeanNoSuchDisk) {
    { tb::SparseImage a(Path("a.img"), kStyleTotal * 512); }
    // Disks 0 and 1 map the same file; only disk 0's open fails, with error 21, which is not one
    // of the errors that ends the program.
    Attach(tb::DiskMapFile().Disk(0, "a.img").Disk(1, "a.img").Fault(0, "open=21"));
    g_Partition.AllocateTables();
    EXPECT_EQ(1, DetectPartitionStyles());
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    // The failed open leaves disk 0 absent, while both passes go on and disk 1 is present.
    EXPECT_FALSE(g_Partition.IsDiskPresent(0));
    EXPECT_TRUE(g_Partition.IsDiskPresent(1));
}

} // namespace
