// The device layer against disks made by the image builder: what the engines
// will see through "\\.\PHYSICALDRIVEn" and "\\.\X:" under the emulator.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

using plm::Device;
using plm::DeviceAccess;

// Byte i of the sector is tag XOR i. Two different tags therefore differ at every byte, and the
// bytes change along the sector, so a read from the wrong sector or a shifted offset fails the
// comparison.
std::vector<uint8_t> SectorOf(uint8_t tag, uint32_t size = 512) {
    std::vector<uint8_t> s(size);
    for (uint32_t i = 0; i < size; ++i) s[i] = static_cast<uint8_t>(tag ^ i);
    return s;
}

class DeviceLayer : public ::testing::Test {
protected:
    // Each test takes a scratch folder named after the running test, and its images and map live
    // there.
    void SetUp() override { dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    // Each test installs its own map and uninstalls it when done.
    void TearDown() override { plm::DiskMap::Uninstall(); }

    void Install(const tb::DiskMapFile& file) {
        tst::InstallDiskMap(file.Text(), dir);
    }
    std::unique_ptr<Device> Open(const char* path, DeviceAccess access = DeviceAccess::ReadWrite,
                                 uint32_t* error = nullptr) {
        return Device::Open(path, access, error);
    }
    // Asks for the extended layout into a 204800-byte buffer and reports a failed request with the
    // device's last error. It returns the raw buffer and reads the partition count from its header
    // only when count is given.
    std::vector<uint8_t> LayoutEx(Device& d, DWORD* count = nullptr) {
        std::vector<uint8_t> buf(204800);
        uint32_t got = 0;
        EXPECT_TRUE(d.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(), 204800, &got))
            << d.LastError();
        if (count) *count = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buf.data())->PartitionCount;
        return buf;
    }

    // An MBR disk of 200,000 sectors: a primary at 63, an extended partition
    // holding two logical drives.
    std::string TwoLogicals(bool readOnly = false) {
        // Sector arithmetic for this disk: the primary covers 63 to 40062, and the extended
        // partition covers 40063 to 190062. The first EBR is at 40063 with its drive 63 sectors
        // later at 40126, running 50000 sectors to 90125. The second EBR follows at 90126, with
        // its drive at 90189.
        std::string img = dir + "\\mbr.img";
        tb::SparseImage disk(img, 200000ull * 512);
        tb::MbrDisk mbr(0xCAFEF00D);
        mbr.Primary(0, 0x07, 63, 40000, true)
            .Extended(1, 40063, 150000)
            .Logical(40063, 0x0B, 40126, 50000)
            .Logical(90126, 0x06, 90189, 60000);
        mbr.Write(disk);
        // Marker sectors go at the primary's first sector, the first logical's first sector, and
        // the disk's last sector, 199999 of 200000.
        disk.WriteSector(63, SectorOf(0x11));
        disk.WriteSector(40126, SectorOf(0x22));
        disk.WriteSector(199999, SectorOf(0x33));
        tb::DiskMapFile map;
        // Volume D is mapped at disk sector 63 (the primary) and F at 40126 (the first logical),
        // so each volume's sector 0 is that disk sector.
        map.Disk(0, "mbr.img", readOnly).Volume('D', 0, 63).Volume('F', 0, 40126);
        Install(map);
        return img;
    }

    std::string dir;
};

TEST_F(DeviceLayer, ReadsWholeSectorsAtDiskAndVolumeOffsets) {
    TwoLogicals();
    auto disk = Open("\\\\.\\PhysicalDrive0");
    ASSERT_TRUE(disk);
    std::vector<uint8_t> buf(1024);
    uint32_t got = 0;
    ASSERT_TRUE(disk->ReadAt(63ull * 512, buf.data(), 512));
    EXPECT_EQ(SectorOf(0x11), std::vector<uint8_t>(buf.begin(), buf.begin() + 512));

    // The volume's sector 0 is the partition's first sector.
    auto f = Open("\\\\.\\f:");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->ReadAt(0, buf.data(), 512));
    EXPECT_EQ(SectorOf(0x22), std::vector<uint8_t>(buf.begin(), buf.begin() + 512));

    // A read running over the disk's end is short; one starting at the end fails.
    ASSERT_TRUE(disk->Seek(199999ull * 512));
    // Asking for 1024 bytes at sector 199999 succeeds with only 512. That read leaves the position
    // at the disk's end, where the next read starts.
    ASSERT_TRUE(disk->Read(buf.data(), 1024, &got));
    EXPECT_EQ(512u, got);
    EXPECT_EQ(SectorOf(0x33), std::vector<uint8_t>(buf.begin(), buf.begin() + 512));
    EXPECT_FALSE(disk->Read(buf.data(), 512, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(plm::kErrSectorNotFound, disk->LastError());

    // The volume ends where its partition ends (50,000 sectors), not at the disk's end.
    EXPECT_TRUE(f->ReadAt(49999ull * 512, buf.data(), 512));
    // F is 50000 sectors long, so 49999 is its last sector and 50000 is the first one past it.
    EXPECT_FALSE(f->ReadAt(50000ull * 512, buf.data(), 512));

    // Partial sectors are refused as the system refuses them.
    EXPECT_FALSE(disk->ReadAt(100, buf.data(), 512));
    // An offset of 100 bytes is not on a 512-byte sector boundary.
    EXPECT_EQ(plm::kErrInvalidParameter, disk->LastError());
    EXPECT_FALSE(disk->ReadAt(0, buf.data(), 100));
    EXPECT_EQ(plm::kErrInvalidParameter, disk->LastError());
}

TEST_F(DeviceLayer, WritesReachTheImageUnlessReadOnly) {
    TwoLogicals();
    {
        // The inner scope releases D: before the disk is opened to check the write.
        auto d = Open("\\\\.\\D:");
        ASSERT_TRUE(d);
        auto s = SectorOf(0x5A);
        // Byte offset 512 on D: is the volume's sector 1, which is disk sector 63 + 1 = 64, read
        // back below.
        ASSERT_TRUE(d->WriteAt(512, s.data(), 512));
        uint32_t got = 0;
        EXPECT_TRUE(d->IoControl(IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &got));
    }
    auto disk = Open("\\\\.\\PHYSICALDRIVE0");
    std::vector<uint8_t> buf(512);
    ASSERT_TRUE(disk->ReadAt(64ull * 512, buf.data(), 512));
    EXPECT_EQ(SectorOf(0x5A), buf);

    plm::DiskMap::Uninstall();
    TwoLogicals(/*readOnly=*/true);
    auto ro = Open("\\\\.\\PHYSICALDRIVE0");
    ASSERT_TRUE(ro);
    EXPECT_FALSE(ro->WriteAt(0, buf.data(), 512));
    EXPECT_EQ(plm::kErrWriteProtect, ro->LastError());
    uint32_t got = 0;
    // The writable query that succeeded on the writable mapping fails here with the write-protect
    // error.
    EXPECT_FALSE(ro->IoControl(IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &got));
    EXPECT_EQ(plm::kErrWriteProtect, ro->LastError());
    auto rov = Open("\\\\.\\D:");
    // A volume on a read-only disk refuses writes as the disk does.
    EXPECT_FALSE(rov->WriteAt(0, buf.data(), 512));
}

TEST_F(DeviceLayer, MbrLayoutListsFourSlotsThenFourEntriesPerEbr) {
    TwoLogicals();
    auto disk = Open("\\\\.\\PHYSICALDRIVE0");
    ASSERT_TRUE(disk);
    DWORD count = 0;
    auto buf = LayoutEx(*disk, &count);
    auto* d = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buf.data());
    EXPECT_EQ(static_cast<DWORD>(PARTITION_STYLE_MBR), d->PartitionStyle);
    EXPECT_EQ(0xCAFEF00Du, d->Mbr.Signature);
    // The count of 12 is the MBR's four slots plus four for each of the two EBRs.
    ASSERT_EQ(12u, count);

    struct Want { int index; uint64_t start, count; uint8_t type; DWORD number; DWORD hidden; };
    // The link entry's length 60063 is the second logical's 60000 plus the 63 sectors before it
    // from its EBR. Its hidden count 50063 is 90126 - 40063, the next EBR's distance from the
    // extended partition's start. Only entries holding a drive get partition numbers, 1 to 3 in
    // table order.
    const Want wants[] = {
        {0, 63, 40000, 0x07, 1, 63},          // primary
        {1, 40063, 150000, 0x05, 0, 40063},   // the extended partition itself
        {2, 0, 0, 0x00, 0, 0},                // empty slots are listed too
        {3, 0, 0, 0x00, 0, 0},
        {4, 40126, 50000, 0x0B, 2, 63},       // first logical: hidden = offset from its EBR
        {5, 90126, 60063, 0x05, 0, 50063},    // link to the next EBR
        {6, 0, 0, 0x00, 0, 0},
        {8, 90189, 60000, 0x06, 3, 63},       // second logical
        {9, 0, 0, 0x00, 0, 0},
    };
    for (const Want& w : wants) {
        const PARTITION_INFORMATION_EX& p = d->PartitionEntry[w.index];
        SCOPED_TRACE(w.index);
        EXPECT_EQ(w.start * 512, static_cast<uint64_t>(p.StartingOffset.QuadPart));
        EXPECT_EQ(w.count * 512, static_cast<uint64_t>(p.PartitionLength.QuadPart));
        EXPECT_EQ(w.type, p.Mbr.PartitionType);
        EXPECT_EQ(w.number, p.PartitionNumber);
        EXPECT_EQ(w.hidden, p.Mbr.HiddenSectors);
    }
    // The primary was built with its boot flag set.
    EXPECT_TRUE(d->PartitionEntry[0].Mbr.BootIndicator);
    EXPECT_TRUE(d->PartitionEntry[4].Mbr.RecognizedPartition);

    // The old request gives the same entries.
    std::vector<uint8_t> old(204800);
    uint32_t got = 0;
    ASSERT_TRUE(disk->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, old.data(), 204800, &got));
    auto* o = reinterpret_cast<DRIVE_LAYOUT_INFORMATION*>(old.data());
    EXPECT_EQ(12u, o->PartitionCount);
    EXPECT_EQ(0xCAFEF00Du, o->Signature);
    EXPECT_EQ(90189ull * 512, static_cast<uint64_t>(o->PartitionEntry[8].StartingOffset.QuadPart));
    // The returned size is exact: the header up to PartitionEntry plus 12 old-style entries, not
    // the buffer's 204800.
    EXPECT_EQ(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) + 12 * sizeof(PARTITION_INFORMATION), got);

    // Too small a buffer is refused, not overrun.
    std::vector<uint8_t> small(100);
    // 100 bytes cannot hold even the 12 entries, and the request fails rather than writing past
    // the buffer.
    EXPECT_FALSE(disk->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, small.data(), 100, &got));
    EXPECT_EQ(plm::kErrInsufficientBuffer, disk->LastError());

    // A volume knows its disk and partition number, and its place.
    auto f = Open("\\\\.\\F:");
    STORAGE_DEVICE_NUMBER n{};
    // F: is the first logical, which took partition number 2 after the primary's 1.
    ASSERT_TRUE(f->IoControl(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &n, sizeof n, &got));
    EXPECT_EQ(0u, n.DeviceNumber);
    EXPECT_EQ(2u, n.PartitionNumber);
    PARTITION_INFORMATION pi{};
    ASSERT_TRUE(f->IoControl(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &pi, sizeof pi, &got));
    // The partition information gives the offset on the disk, not on the volume.
    EXPECT_EQ(40126ull * 512, static_cast<uint64_t>(pi.StartingOffset.QuadPart));
    EXPECT_EQ(0x0B, pi.PartitionType);
}

TEST_F(DeviceLayer, DamagedExtendedChainsEnd) {
    std::string img = dir + "\\loop.img";
    tb::SparseImage disk(img, 100000ull * 512);
    tb::MbrDisk mbr;
    // The extended partition starts at sector 2000, and each link's start below counts from there.
    mbr.Primary(0, 0x07, 63, 1000).Extended(1, 2000, 90000);
    // Two EBRs pointing at each other, then a self-link.
    mbr.RawEbrEntry(2000, 0, {0x06, 63, 100, false}).RawEbrEntry(2000, 1, {0x05, 3000, 200, false});
    mbr.RawEbrEntry(5000, 0, {0x06, 63, 100, false}).RawEbrEntry(5000, 1, {0x05, 0, 200, false});
    mbr.Write(disk);
    tb::DiskMapFile map;
    map.Disk(0, "loop.img");
    Install(map);
    auto d = Open("\\\\.\\PHYSICALDRIVE0");
    DWORD count = 0;
    LayoutEx(*d, &count);
    EXPECT_EQ(12u, count);  // MBR + EBR at 2000 + EBR at 5000, then the walk stops
}

TEST_F(DeviceLayer, GptLayoutFillsTheGptFields) {
    // Each round builds a 64 MiB disk: 131072 sectors at 512 bytes, 16384 at 4096.
    for (uint32_t ss : {512u, 4096u}) {
        SCOPED_TRACE(ss);
        // The previous round's map is uninstalled before the next image is mapped.
        plm::DiskMap::Uninstall();
        std::string img = dir + "\\gpt" + std::to_string(ss) + ".img";
        uint64_t sectors = (64ull << 20) / ss;
        {
            tb::SparseImage disk(img, sectors * ss, ss);
            tb::GptDisk gpt;
            uint64_t first = tb::GptDisk::FirstUsable(ss);
            // Add takes first and last sectors inclusive, so the data partition runs from 2048 to
            // sectors - 100, a length of sectors - 100 - 2048 + 1 checked below.
            gpt.Add(tb::GptDisk::kMsReserved, first, first + 99, u"Microsoft reserved partition")
                .Add(tb::GptDisk::kBasicData, 2048, sectors - 100, u"数据");
            gpt.Write(disk);
        }
        tb::DiskMapFile map;
        map.Disk(0, img, false, ss);
        Install(map);
        auto d = Open("\\\\.\\PHYSICALDRIVE0");
        ASSERT_TRUE(d);
        DWORD count = 0;
        auto buf = LayoutEx(*d, &count);
        auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buf.data());
        EXPECT_EQ(static_cast<DWORD>(PARTITION_STYLE_GPT), l->PartitionStyle);
        ASSERT_EQ(2u, count);
        EXPECT_EQ(128u, l->Gpt.MaxPartitionCount);
        EXPECT_EQ(tb::GptDisk::FirstUsable(ss) * ss, static_cast<uint64_t>(l->Gpt.StartingUsableOffset.QuadPart));
        const PARTITION_INFORMATION_EX& p = l->PartitionEntry[1];
        EXPECT_EQ(static_cast<DWORD>(PARTITION_STYLE_GPT), p.PartitionStyle);
        EXPECT_EQ(2048ull * ss, static_cast<uint64_t>(p.StartingOffset.QuadPart));
        EXPECT_EQ((sectors - 100 - 2048 + 1) * ss, static_cast<uint64_t>(p.PartitionLength.QuadPart));
        // The second table entry carries partition number 2.
        EXPECT_EQ(2u, p.PartitionNumber);
        EXPECT_EQ(0, std::memcmp(&p.Gpt.PartitionType, tb::GptDisk::kBasicData.data(), 16));
        EXPECT_EQ(0, std::memcmp(&l->PartitionEntry[0].Gpt.PartitionType, tb::GptDisk::kMsReserved.data(), 16));
        EXPECT_EQ(std::wstring(L"数据"), std::wstring(p.Gpt.Name));

        // The old request knows only MBR tables.
        std::vector<uint8_t> old(204800);
        uint32_t got = 0;
        // On a GPT disk only the extended request answers, and the old layout request fails.
        EXPECT_FALSE(d->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, old.data(), 204800, &got));

        DISK_GEOMETRY g{};
        ASSERT_TRUE(d->IoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &got));
        EXPECT_EQ(ss, g.BytesPerSector);
        EXPECT_EQ(255u, g.TracksPerCylinder);
        EXPECT_EQ(63u, g.SectorsPerTrack);
        // The geometry reports a fixed 255 heads and 63 sectors per track, with cylinders the
        // truncated quotient. At 512 bytes that is 131072 / 16065 = 8, and at 4096 it is 16384 /
        // 16065 = 1.
        EXPECT_EQ(static_cast<LONGLONG>(sectors * ss / (255ull * 63 * ss)), g.Cylinders.QuadPart);
        std::vector<uint8_t> gx(40);
        ASSERT_TRUE(d->IoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, gx.data(), 40, &got));
        // The extended geometry's DiskSize is the whole image in bytes.
        EXPECT_EQ(static_cast<LONGLONG>(sectors * ss), reinterpret_cast<DISK_GEOMETRY_EX*>(gx.data())->DiskSize.QuadPart);
    }
}

TEST_F(DeviceLayer, BlankDiskHasNoLayout) {
    tb::SparseImage disk(dir + "\\blank.img", 10000ull * 512);
    tb::DiskMapFile map;
    map.Disk(3, "blank.img");
    Install(map);
    auto d = Open("\\\\.\\PHYSICALDRIVE3");
    ASSERT_TRUE(d);
    // The count starts at 99, so reading 0 shows the layout request wrote it.
    DWORD count = 99;
    auto buf = LayoutEx(*d, &count);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(static_cast<DWORD>(PARTITION_STYLE_RAW),
              reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buf.data())->PartitionStyle);
    EXPECT_EQ(0u, reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buf.data())->Mbr.Signature);
    uint32_t err = 0;
    // Disk 0 is not in this map. The failure's code comes back through the error pointer.
    EXPECT_FALSE(Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::ReadWrite, &err));  // not in the map
    EXPECT_EQ(plm::kErrFileNotFound, err);
}

TEST_F(DeviceLayer, SetDriveLayoutWritesTheTablesBack) {
    TwoLogicals();
    auto disk = Open("\\\\.\\PHYSICALDRIVE0");
    auto buf = LayoutEx(*disk);
    auto* l = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buf.data());
    // Move the second primary slot's content to slot 3 and change the first logical's type.
    l->PartitionEntry[3] = l->PartitionEntry[0];
    l->PartitionEntry[3].StartingOffset.QuadPart = 195000ll * 512;
    l->PartitionEntry[3].PartitionLength.QuadPart = 4000ll * 512;
    l->PartitionEntry[3].Mbr.PartitionType = 0x0C;
    l->PartitionEntry[3].RewritePartition = TRUE;
    l->PartitionEntry[4].Mbr.PartitionType = 0x07;
    uint32_t got = 0;
    // The whole 204800-byte buffer is passed as input.
    ASSERT_TRUE(disk->IoControl(IOCTL_DISK_SET_DRIVE_LAYOUT_EX, buf.data(), 204800, nullptr, 0, &got))
        << disk->LastError();
    ASSERT_TRUE(disk->IoControl(IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &got));

    std::vector<uint8_t> mbr(512), ebr(512);
    ASSERT_TRUE(disk->ReadAt(0, mbr.data(), 512));
    ASSERT_TRUE(disk->ReadAt(40063ull * 512, ebr.data(), 512));
    plm::ByteView m(mbr.data(), 512), e(ebr.data(), 512);
    // MBR slot n starts at byte 446 + 16 * n, so slot 3 is at 446 + 48. Within a slot the type is
    // at +4, the start at +8 and the count at +12. The signature at 440 survives the rewrite.
    EXPECT_EQ(0x0C, m.u8(446 + 48 + 4));
    EXPECT_EQ(195000u, m.u32(446 + 48 + 8));
    EXPECT_EQ(4000u, m.u32(446 + 48 + 12));
    EXPECT_EQ(0xCAFEF00Du, m.u32(440));
    EXPECT_EQ(0x07, e.u8(446 + 4));
    EXPECT_EQ(63u, e.u32(446 + 8));       // still relative to its EBR
    EXPECT_EQ(0x05, e.u8(446 + 16 + 4));
    EXPECT_EQ(50063u, e.u32(446 + 16 + 8));  // link stays relative to the extended partition

    DWORD count = 0;
    auto again = LayoutEx(*disk, &count);
    EXPECT_EQ(12u, count);
    // Reading the layout again shows the rewritten slot.
    EXPECT_EQ(0x0C, reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(again.data())->PartitionEntry[3].Mbr.PartitionType);
}

TEST_F(DeviceLayer, InjectedFaults) {
    // Three disks: a and b are blank, and c holds one primary partition.
    tb::SparseImage a(dir + "\\a.img", 10000ull * 512), b(dir + "\\b.img", 10000ull * 512),
        c(dir + "\\c.img", 10000ull * 512);
    tb::MbrDisk().Primary(0, 0x07, 63, 9000).Write(c);
    tb::DiskMapFile map;
    map.Disk(0, "a.img").Disk(1, "b.img").Disk(2, "c.img")
        .Fault(0, "open=32").Fault(1, "open=5").Fault(2, "fail=layout_ex,geometry_ex bad=100-101");
    Install(map);
    uint32_t err = 0;
    EXPECT_FALSE(Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::ReadWrite, &err));
    EXPECT_EQ(32u, err);
    // The open's failure code is also left in GetLastError.
    EXPECT_EQ(32u, GetLastError());
    EXPECT_FALSE(Open("\\\\.\\PHYSICALDRIVE1", DeviceAccess::ReadWrite, &err));
    EXPECT_EQ(5u, err);

    auto d = Open("\\\\.\\PHYSICALDRIVE2");
    ASSERT_TRUE(d);
    std::vector<uint8_t> buf(204800);
    uint32_t got = 0;
    EXPECT_FALSE(d->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(), 204800, &got));
    EXPECT_FALSE(d->IoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buf.data(), 40, &got));
    // Only the requests named in fail= fail; the old layout and plain geometry requests still
    // succeed on the same disk.
    EXPECT_TRUE(d->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buf.data(), 204800, &got));
    EXPECT_TRUE(d->IoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, buf.data(), 24, &got));
    // Sector 99, just before the bad range, reads, and so does 102, just after it.
    EXPECT_TRUE(d->ReadAt(99ull * 512, buf.data(), 512));
    EXPECT_FALSE(d->ReadAt(98ull * 512, buf.data(), 4 * 512));  // covers sector 100
    // A read that touches a bad sector fails as a CRC error.
    EXPECT_EQ(plm::kErrCrc, d->LastError());
    EXPECT_TRUE(d->ReadAt(102ull * 512, buf.data(), 512));
}

TEST(DiskMapText, RejectsMalformedEntries) {
    struct Case { const char* text; bool ok; };
    // Cases refused: disk number 64; disk without file=; a sector size of 1000; disk 0 declared
    // twice; a volume on unmapped disk 1; a volume with neither disk nor file; a two-letter drive;
    // an unknown fail name; a reversed range; a fault for an undeclared disk; the unknown line
    // kind partition.
    const Case cases[] = {
        {"disk 0 file=a.img\n", true},
        {"# comment only\n\n", true},
        {"disk 0 file=\"a b.img\" ro sector=4096\nvolume c disk=0 start=63 label=\"My Disk\"\n", true},
        {"disk 64 file=a.img\n", false},
        {"disk 0\n", false},
        {"disk 0 file=a.img sector=1000\n", false},
        {"disk 0 file=a.img\ndisk 0 file=b.img\n", false},
        {"volume D disk=1 start=63\n", false},
        {"volume D\n", false},
        {"volume DD file=x\n", false},
        {"disk 0 file=a\nfault 0 fail=nonsense\n", false},
        {"disk 0 file=a\nfault 0 bad=9-3\n", false},
        {"fault 0 open=32\n", false},
        {"partition 0\n", false},
    };
    for (const Case& c : cases) {
        plm::DiskMap map;
        std::string error;
        // The second argument is the folder that relative image names are joined to.
        EXPECT_EQ(c.ok, map.Parse(c.text, "Z:\\x", &error)) << c.text << " -> " << error;
    }
    plm::DiskMap map;
    std::string error;
    // A path starting with a slash is taken from the root of the base folder's drive, with slashes
    // turned into backslashes. A plain name is joined to the base folder. Volume letters match in
    // either case, as e, E and e show.
    ASSERT_TRUE(map.Parse("disk 2 file=/tmp/d.img\nvolume e file=v.img label=\"A B\"\n", "Z:\\maps", &error));
    EXPECT_EQ("Z:\\tmp\\d.img", map.Disk(2)->path);
    EXPECT_EQ("Z:\\maps\\v.img", map.Volume('E')->path);
    EXPECT_EQ("A B", map.Volume('e')->label);
}

// A map file that cannot be taken says which file, which line and why, so
// that the program can show it instead of a disk error.
TEST(DiskMapText, LoadErrorNamesFileLineAndReason) {
    // This plain test has no fixture, so it names its scratch folder itself.
    const std::string file = tst::ScratchFolder("diskmap-error") + "\\bad.map";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("disk 0 file=a.img\nvolume D disk=0 strat=63\n", f);
        std::fclose(f);
    }
    plm::DiskMap map;
    std::string error;
    EXPECT_FALSE(map.Load(file, &error));
    // The message is the map's path, the line number, then the reason with the offending word.
    EXPECT_EQ(file + ", line 2: unknown or bad word strat=63", error);
    EXPECT_FALSE(plm::DiskMap().Load(file + ".missing", &error));
    // A map file that cannot be read gets a message with the path and no line number.
    EXPECT_EQ("cannot read " + file + ".missing", error);
}

// An image the map names that does not open, or is shorter than one sector,
// is said at load, with the map's line and the reason, as a line that cannot
// be parsed is; a disk whose opens fail on purpose is not opened to check.
TEST(DiskMapText, LoadErrorNamesAnImageThatDoesNotOpen) {
    const std::string folder = tst::ScratchFolder("diskmap-images");
    const std::string file = folder + "\\images.map";
    // Images of 0, 100, 512 and 4,095 bytes.
    auto image = [&](const std::string& name, size_t bytes) {
        std::FILE* f = std::fopen((folder + "\\" + name).c_str(), "wb");
        ASSERT_TRUE(f);
        const std::string content(bytes, 'x');
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    };
    const std::string present = folder + "\\present.img";
    image("present.img", 512);
    image("empty.img", 0);
    image("short.img", 100);
    image("short4k.img", 4095);
    struct Case {
        const char* map;
        std::string error;  // empty: the map is taken
    } cases[] = {
        {"disk 0 file=present.img\nvolume D disk=0 start=63\n", ""},
        {"# disks\ndisk 0 file=present.img\n\ndisk 1 file=missing.img\n",
         "line 4: cannot open " + folder + "\\missing.img (error 2: no such file)"},
        {"disk 0 file=present.img\nvolume E file=\"no folder/v.img\" label=X\n",
         "line 2: cannot open " + folder + "\\no folder\\v.img (error 3: no such folder)"},
        {"disk 0 file=missing.img\nfault 0 open=21\n", ""},
        {"disk 0 file=present.img\nfault 0 open=21\nvolume F file=missing.img\n",
         "line 3: cannot open " + folder + "\\missing.img (error 2: no such file)"},
        // Shorter than one sector: no disk or volume of a single sector.
        {"disk 0 file=present.img\ndisk 1 file=empty.img\n",
         "line 2: " + folder + "\\empty.img is 0 bytes long, shorter than one sector (512 bytes)"},
        {"disk 0 file=present.img\n# a volume of its own\nvolume E file=short.img\n",
         "line 3: " + folder + "\\short.img is 100 bytes long, shorter than one sector (512 bytes)"},
        {"disk 0 file=short4k.img sector=4096\n",
         "line 1: " + folder + "\\short4k.img is 4095 bytes long, shorter than one sector (4096 bytes)"},
        {"volume E file=present.img\n", ""},
        {"disk 0 file=empty.img\nfault 0 open=21\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs(c.map, f);
        std::fclose(f);
        plm::DiskMap map;
        std::string error;
        // Load's result must match whether an error is expected. On success the error stays empty,
        // and on failure it is prefixed with the map's path.
        EXPECT_EQ(c.error.empty(), map.Load(file, &error));
        EXPECT_EQ(c.error.empty() ? std::string() : file + ", " + c.error, error);
    }

    // An image another program holds without sharing cannot be read either.
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("disk 0 file=present.img\n", f);
        std::fclose(f);
    }
    // Share mode 0 holds present.img exclusively while the map loads, so the map's open of it gets
    // error 32.
    HANDLE held = ::CreateFileA(present.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::string error;
    EXPECT_FALSE(plm::DiskMap().Load(file, &error));
    ::CloseHandle(held);
    EXPECT_EQ(file + ", line 1: cannot open " + present + " (error 32: in use by another program)", error);
}

} // namespace
