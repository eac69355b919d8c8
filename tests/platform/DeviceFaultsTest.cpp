// The device layer's write-side faults and its write counter: what the
// engines' tests use to show that a transfer fails whole, and that a scan
// writes nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/DeviceRange.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

using plm::Device;
using plm::DeviceAccess;

class DeviceFaults : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        image = std::make_unique<tb::SparseImage>(dir + "\\d.img", 2048ull * 512);
        tb::MbrDisk().Primary(0, 0x06, 63, 1900).Write(*image);
    }
    void TearDown() override { plm::DiskMap::Uninstall(); }
    void Install(const std::string& faults) {
        tb::DiskMapFile map;
        map.Disk(0, "d.img").Volume('D', 0, 63);
        if (!faults.empty()) map.Fault(0, faults);
        tst::InstallDiskMap(map.Text(), dir);
    }
    uint64_t Writes() const { return plm::DiskMap::Active()->WriteRequests(0); }

    std::string dir;
    std::unique_ptr<tb::SparseImage> image;
};

// A short request moves the first sectors and reports success with the
// shorter count; the caller sees it through the count (ReadAt/WriteAt fail).
TEST_F(DeviceFaults, ShortTransfersMoveOnlyTheFirstSectors) {
    Install("short=2");
    auto d = Device::Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::ReadWrite);
    ASSERT_TRUE(d);
    std::vector<uint8_t> buf(8 * 512, 0x5A);
    uint32_t done = 0;
    ASSERT_TRUE(d->Seek(100 * 512));
    EXPECT_TRUE(d->Write(buf.data(), 8 * 512, &done));
    EXPECT_EQ(2u * 512, done);
    EXPECT_EQ(std::vector<uint8_t>(1024, 0x5A), image->Read(100 * 512, 1024));
    EXPECT_EQ(std::vector<uint8_t>(512, 0), image->Read(102 * 512, 512));
    EXPECT_FALSE(d->ReadAt(100 * 512, buf.data(), 8 * 512, &done));
    EXPECT_EQ(2u * 512, done);
    EXPECT_TRUE(d->ReadAt(100 * 512, buf.data(), 2 * 512, &done));
}

TEST_F(DeviceFaults, WritesFailByRangeAndByNumber) {
    Install("writebad=200-201 writefail=3");
    auto disk = Device::Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::ReadWrite);
    auto volume = Device::Open("\\\\.\\D:", DeviceAccess::ReadWrite);
    ASSERT_TRUE(disk && volume);
    std::vector<uint8_t> buf(512, 0x11);
    EXPECT_TRUE(disk->ReadAt(200 * 512, buf.data(), 512));   // only writes fail there
    EXPECT_FALSE(disk->WriteAt(199 * 512, buf.data(), 1024)); // request 1 covers 200
    EXPECT_EQ(plm::kErrWriteFault, disk->LastError());
    EXPECT_FALSE(volume->WriteAt((200 - 63) * 512, buf.data(), 512));  // request 2, through the volume
    EXPECT_EQ(plm::kErrWriteFault, volume->LastError());
    EXPECT_FALSE(disk->WriteAt(10 * 512, buf.data(), 512));  // request 3
    EXPECT_EQ(plm::kErrWriteFault, disk->LastError());
    EXPECT_TRUE(disk->WriteAt(10 * 512, buf.data(), 512));   // request 4
    EXPECT_EQ(4u, Writes());
    EXPECT_EQ(buf, image->Read(10 * 512, 512));
}

// The stuck request's sectors refuse every later write, through the disk and
// its volumes alike, so a sector-by-sector retry cannot get past them; reads
// and writes elsewhere go on.
TEST_F(DeviceFaults, AStuckWriteKeepsItsSectorsUnwritable) {
    Install("writestuck=2");
    auto disk = Device::Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::ReadWrite);
    auto volume = Device::Open("\\\\.\\D:", DeviceAccess::ReadWrite);
    ASSERT_TRUE(disk && volume);
    std::vector<uint8_t> buf(4 * 512, 0x22);
    EXPECT_TRUE(disk->WriteAt(300 * 512, buf.data(), 512));
    EXPECT_FALSE(disk->WriteAt(400 * 512, buf.data(), 4 * 512));  // request 2: sectors 400-403
    EXPECT_EQ(plm::kErrWriteFault, disk->LastError());
    EXPECT_FALSE(disk->WriteAt(403 * 512, buf.data(), 512));
    EXPECT_FALSE(volume->WriteAt((401 - 63) * 512, buf.data(), 512));
    EXPECT_TRUE(disk->WriteAt(399 * 512, buf.data(), 512));
    EXPECT_TRUE(disk->WriteAt(404 * 512, buf.data(), 512));
    EXPECT_TRUE(disk->ReadAt(400 * 512, buf.data(), 4 * 512));
    EXPECT_EQ(std::vector<uint8_t>(4 * 512, 0), image->Read(400 * 512, 4 * 512));
}

// Every write request counts, refused ones and layout rewrites too; reads do not.
TEST_F(DeviceFaults, WriteCounterCountsEveryWriteRequestOfTheDisk) {
    Install("");
    {
        auto disk = Device::Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::Read);
        ASSERT_TRUE(disk);
        std::vector<uint8_t> buf(4096);
        EXPECT_TRUE(disk->ReadAt(0, buf.data(), 4096));
        EXPECT_EQ(0u, Writes());
        EXPECT_FALSE(disk->WriteAt(0, buf.data(), 512));  // opened for reading
        EXPECT_EQ(1u, Writes());
    }
    auto disk = Device::Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::ReadWrite);
    ASSERT_TRUE(disk);
    std::vector<uint8_t> layout(4096);
    uint32_t got = 0;
    ASSERT_TRUE(disk->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, layout.data(), 4096, &got));
    EXPECT_EQ(1u, Writes());
    EXPECT_TRUE(disk->IoControl(IOCTL_DISK_SET_DRIVE_LAYOUT, layout.data(), got, nullptr, 0, &got));
    EXPECT_EQ(2u, Writes());
    // A new map starts a new count.
    Install("");
    EXPECT_EQ(0u, Writes());
}

// The process's read counter grows by what each read gave, whatever reads
// it (a disk, a volume, the ranged read), and by nothing for a read that
// failed: the bench's figure of bytes read per byte scanned rests on it.
TEST_F(DeviceFaults, ReadCounterCountsTheBytesEveryReadGave) {
    Install("bad=500");
    auto disk = Device::Open("\\\\.\\PHYSICALDRIVE0", DeviceAccess::Read);
    auto volume = Device::Open("\\\\.\\D:", DeviceAccess::Read);
    ASSERT_TRUE(disk && volume);
    std::vector<uint8_t> buf(8 * 512);
    struct Case {
        const char* what;
        Device* device;
        uint64_t offset;
        bool ranged;  // through the ranged read, a failed request finished sector by sector
        uint64_t counted;
    };
    const Case cases[] = {
        {"a whole request", disk.get(), 100 * 512, false, 8 * 512},
        {"the volume's own request", volume.get(), 0, false, 8 * 512},
        {"a request over the disk's end", disk.get(), 2044 * 512, false, 4 * 512},
        {"a request that meets an unreadable sector", disk.get(), 496 * 512, false, 0},
        {"the ranged read around it", disk.get(), 496 * 512, true, 7 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = plm::DeviceBytesRead();
        if (c.ranged) {
            plm::ReadDeviceRange(*c.device, c.offset, buf.data(), buf.size(), plm::DeviceReadRules{});
        } else {
            uint32_t done = 0;
            c.device->ReadAt(c.offset, buf.data(), static_cast<uint32_t>(buf.size()), &done);
        }
        EXPECT_EQ(c.counted, plm::DeviceBytesRead() - before);
    }
}

TEST(DiskMapText, RejectsMalformedWriteFaults) {
    const char* bad[] = {"short=0", "short=x", "writefail=0", "writestuck=0", "writebad=9-3", "writebad="};
    for (const char* words : bad) {
        plm::DiskMap map;
        std::string error;
        EXPECT_FALSE(map.Parse(std::string("disk 0 file=a\nfault 0 ") + words + "\n", "Z:\\x", &error)) << words;
    }
    plm::DiskMap map;
    std::string error;
    ASSERT_TRUE(map.Parse("disk 0 file=a\nfault 0 short=4 writebad=7,9-12 writefail=5 writestuck=6\n", "Z:\\x", &error)) << error;
    EXPECT_EQ(4u, map.Disk(0)->faults.shortSectors);
    EXPECT_EQ(6u, map.Disk(0)->faults.stuckWrite);
    EXPECT_EQ(5u, map.Disk(0)->faults.failingWrite);
    EXPECT_TRUE(map.Disk(0)->faults.BadForWrite(12, 1));
    EXPECT_FALSE(map.Disk(0)->faults.BadForWrite(8, 1));
    EXPECT_FALSE(map.Disk(0)->faults.Bad(9, 1));
}

} // namespace
