// The FAT engine's front: its device transfers on image-backed disks (whole,
// cut short, failing, in pieces), the messages they log, the engine
// exceptions with and without a holder, its memory, the reset that every new
// engine object makes, and the regions and volume records every volume is
// addressed through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/FatDevice.h"
#include "fat/FatEngine.h"
#include "fat/FatException.h"
#include "fat/FatMemory.h"
#include "fat/FatRegion.h"
#include "fat/FatVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kDiskBytes = 1ull << 20;

uint8_t PatternAt(uint64_t at) { return static_cast<uint8_t>(at * 7 % 251); }

// Reads fail with a chosen system error.
class RefusingDevice : public plm::Device {
public:
    explicit RefusingDevice(uint32_t error) : m_errorCode(error) {}
    bool Seek(uint64_t) override { return Succeed(); }
    bool Read(void*, uint32_t, uint32_t* done) override {
        if (done) *done = 0;
        return Fail(m_errorCode);
    }
    bool Write(const void*, uint32_t, uint32_t* done) override {
        if (done) *done = 0;
        return Fail(m_errorCode);
    }
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override { return Fail(1); }

private:
    uint32_t m_errorCode;
};

class FatEngineFront : public ::testing::Test {
protected:
    void TearDown() override { plm::DiskMap::Uninstall(); }

    // A disk of 2,048 sectors carrying a pattern, with the given faults, opened for writing.
    void MakeDisk(const std::string& fault) {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        image.resize(kDiskBytes);
        for (uint64_t i = 0; i < kDiskBytes; ++i) image[i] = PatternAt(i);
        {
            tb::SparseImage disk(dir + "\\disk.img", kDiskBytes);
            disk.Write(0, image);
        }
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", false);
        if (!fault.empty()) map.Fault(0, fault);
        tst::InstallDiskMap(map.Text(), dir);
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        device = FatDevice{disk.get(), "disk 0", 512, kDiskBytes / 512, {0, 0, 0}, 255, 63};
    }
    static size_t LogMark() { return g_strEngineLog.Length(); }
    static std::string LogSince(size_t mark) { return g_strEngineLog.Get().substr(mark); }

    std::string dir;
    Bytes image;
    std::unique_ptr<plm::Device> disk;
    FatDevice device{};
};

} // namespace

// Reads: whole, cut short by the disk (finished sector by sector, nothing
// logged), over an unreadable sector (0 and "Read sector error."), with a
// sector size of 0 (nothing to read: the same message).
TEST_F(FatEngineFront, ReadsMoveEveryByteOrFailAndLog) {
    struct Case {
        const char* fault;
        uint64_t first, sectors;
        uint32_t sectorSize;
        int result;
        const char* log;
    };
    const Case cases[] = {
        {"", 90, 8, 512, 4096, ""},
        {"short=1536", 90, 8, 512, 4096, ""},
        {"short=1536", 0, 1, 512, 512, ""},
        {"bad=100", 98, 4, 512, 0, "Read sector error.\r\n"},
        {"bad=100", 101, 4, 512, 2048, ""},
        {"", 90, 8, 0, 0, "Read sector error.\r\n"},
        {"", 90, 8, 100, 0, ""},  // no multiple of 512: refused before the disk is asked
        {"", 2047, 2, 512, 0, "Read sector error.\r\n"},  // past the disk's end
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(MakeDisk(c.fault));
        Bytes buf(8 * 512 + 16, 0xEE);
        const size_t mark = LogMark();
        EXPECT_EQ(c.result, FatDeviceRead(&device, buf.data(), c.first, c.sectors, c.sectorSize)) << c.fault;
        EXPECT_EQ(c.log, LogSince(mark)) << c.fault << " " << c.first;
        if (c.result > 0) {
            EXPECT_EQ(Bytes(image.begin() + c.first * 512, image.begin() + c.first * 512 + c.result),
                      Bytes(buf.begin(), buf.begin() + c.result));
        }
        EXPECT_EQ(0xEE, buf[c.sectors * c.sectorSize]) << "nothing past the range asked for";
        disk.reset();
        plm::DiskMap::Uninstall();
    }
}

// The system error picks the text of a failed read.
TEST_F(FatEngineFront, ReadFailureTextFollowsTheSystemError) {
    struct Case {
        uint32_t error;
        const char* text;
    };
    const Case cases[] = {
        {1006, "The volume for a file has been externally altered so that the opened file is no longer valid.\r\n"},
        {32, "The process cannot access the file because it is being used by another process.\r\n"},
        {23, "Read sector error.\r\n"},
    };
    for (const Case& c : cases) {
        RefusingDevice refusing(c.error);
        FatDevice dev{&refusing, "", 512, 100, {0, 0, 0}, 0, 0};
        Bytes buf(1024);
        const size_t mark = LogMark();
        EXPECT_EQ(0, FatDeviceRead(&dev, buf.data(), 0, 2, 512));
        EXPECT_EQ(c.text, LogSince(mark));
    }
    EXPECT_EQ(0, FatDeviceRead(nullptr, nullptr, 0, 1, 512));
}

// Writes reach the disk whole, are finished sector by sector when the disk
// stops short, and fail over an unwritable sector with the system error kept.
TEST_F(FatEngineFront, WritesMoveEveryByteOrFailAndKeepTheError) {
    Bytes data(4 * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    for (const char* fault : {"", "short=1024"}) {
        ASSERT_NO_FATAL_FAILURE(MakeDisk(fault));
        EXPECT_EQ(2048, FatDeviceWrite(&device, data.data(), 300, 4, 512)) << fault;
        Bytes back(4 * 512);
        EXPECT_EQ(2048, FatDeviceRead(&device, back.data(), 300, 4, 512));
        EXPECT_EQ(data, back) << fault;
        EXPECT_EQ(0u, g_dwLastWriteError.load());
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    ASSERT_NO_FATAL_FAILURE(MakeDisk("bad=302"));
    const size_t mark = LogMark();
    EXPECT_EQ(0, FatDeviceWrite(&device, data.data(), 300, 4, 512));
    EXPECT_EQ(static_cast<uint32_t>(plm::kErrCrc), g_dwLastWriteError.load());
    EXPECT_EQ("Write sector error.\r\n", LogSince(mark));
}

// The piecewise transfers: sector sizes they refuse, and a count that ends
// inside a sector, which stays inside the caller's buffer on reading and
// leaves the rest of the sector as it was on writing.
TEST_F(FatEngineFront, PieceTransfersStayInsideTheirRanges) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(""));
    Bytes buf(2048, 0xEE);
    uint32_t error = 99;
    for (uint32_t size : {0u, 100u, 41472u}) EXPECT_EQ(0, fat_raw_read_sectors(disk.get(), 0, buf.data(), 512, &error, size));
    EXPECT_EQ(0u, error);
    EXPECT_EQ(700, fat_raw_read_sectors(disk.get(), 512 * 10, buf.data(), 700, &error, 512));
    EXPECT_EQ(Bytes(image.begin() + 5120, image.begin() + 5120 + 700), Bytes(buf.begin(), buf.begin() + 700));
    EXPECT_EQ(0xEE, buf[700]);
    const Bytes ones(700, 1);
    EXPECT_EQ(700, fat_raw_write_sectors(disk.get(), 512 * 20, ones.data(), 700, &error, 512));
    Bytes back(1024);
    ASSERT_TRUE(disk->ReadAt(512 * 20, back.data(), 1024));
    EXPECT_EQ(ones, Bytes(back.begin(), back.begin() + 700));
    EXPECT_EQ(Bytes(image.begin() + 10240 + 700, image.begin() + 10240 + 1024), Bytes(back.begin() + 700, back.end()));
}

// Raises: the default handler answers one plain option only; under a hold a
// raise answers 0 and leaves its record until it is cleared; a new engine
// object drops the record and the hold.
TEST_F(FatEngineFront, ExceptionsAnswerHoldAndReset) {
    CFatEngine engine;
    struct Case {
        int options, answer;
    };
    for (const Case c : {Case{96, 0}, Case{32, 32}, Case{64, 64}, Case{8, 8}, Case{72, 0}, Case{70, 0}}) {
        EXPECT_EQ(c.answer, fat_throw(kFatExWarning, c.options, "volume %s", "E")) << c.options;
        EXPECT_EQ(nullptr, fat_exception_current());
    }
    fat_exception_hold();
    fat_exception_hold();
    EXPECT_EQ(0, fat_throw(kFatExError, 32, "cluster %d", 7));
    ASSERT_NE(nullptr, fat_exception_current());
    EXPECT_STREQ("cluster 7", fat_exception_current()->message);
    EXPECT_EQ(kFatExError, fat_exception_current()->type);
    EXPECT_EQ(32, fat_exception_current()->options);
    fat_exception_clear();
    EXPECT_EQ(nullptr, fat_exception_current());
    EXPECT_EQ(0, fat_throw(kFatExFatal, 64, "again"));
    ASSERT_NE(nullptr, fat_exception_current());
    { CFatEngine second; }
    EXPECT_EQ(nullptr, fat_exception_current());
    EXPECT_EQ(32, fat_throw(kFatExInformation, 32, "no hold any more"));
    fat_exception_release();  // never below 0
    EXPECT_EQ(32, fat_throw(kFatExInformation, 32, "still none"));
    EXPECT_STREQ("No Implementation", fat_exception_type_name(6));
    EXPECT_STREQ("", fat_exception_type_name(7));
    EXPECT_STREQ("FAT32", g_fatTypeFat32.szName);
    EXPECT_EQ(1u, g_fatAnyGrain.qwGrain);
}

TEST_F(FatEngineFront, MemoryComesZeroed) {
    auto* block = static_cast<uint8_t*>(fat_alloc(4096));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(Bytes(4096, 0), Bytes(block, block + 4096));
    void* grown = block;
    EXPECT_EQ(1, fat_realloc(&grown, 8192));
    EXPECT_EQ(0, fat_realloc(nullptr, 8));
    fat_free(grown);
    fat_free(nullptr);
}

// Regions lie on their device with a length of at least 1; the refusals are
// logged and leave the region as it was.
TEST_F(FatEngineFront, RegionsLieOnTheirDevice) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(""));
    struct Case {
        int64_t start, length;
        int result;
        const char* log;
    };
    const Case cases[] = {
        {63, 100, 1, ""},
        {0, 2048, 1, ""},  // the disk's last sector
        {1, 2048, 0, "Can't have a partition outside the disk!\r\n"},
        {-1, 10, 0, "Can't have a partition outside the disk!\r\n"},
        {10, 0, 0, "Can't have the end before the start!\r\n"},
        {INT64_MAX, 2, 0, "Can't have a partition outside the disk!\r\n"},
    };
    for (const Case& c : cases) {
        FatRegion r{};
        ASSERT_EQ(1, fat_region_init(&r, &device, 5, 5));
        const size_t mark = LogMark();
        EXPECT_EQ(c.result, fat_region_set(&r, c.start, c.length)) << c.start << "+" << c.length;
        EXPECT_EQ(c.log, LogSince(mark));
        EXPECT_EQ(c.result ? c.start : 5, r.qwStart);
        EXPECT_EQ(c.result ? c.start + c.length - 1 : 9, r.qwEnd);
    }
    FatRegion r{};
    ASSERT_EQ(1, fat_region_init(&r, &device, 100, 50));
    EXPECT_EQ(1, fat_region_set_end(&r, 199));
    EXPECT_EQ(100, r.qwLength);
    EXPECT_EQ(0, fat_region_set_end(&r, 98));
    EXPECT_EQ(1, fat_region_set_start(&r, 150));
    EXPECT_EQ(50, r.qwLength);
    EXPECT_EQ(199, r.qwEnd);
}

// Containment, overlap and mapping between regions of one device; another
// device never overlaps.
TEST_F(FatEngineFront, RegionsCompareAndMapSectors) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(""));
    FatDevice other = device;
    FatRegion* outer = fat_region_new(&device, 100, 100);  // 100-199
    FatRegion* inner = fat_region_new(&device, 150, 50);   // 150-199
    FatRegion* after = fat_region_new(&device, 200, 10);   // 200-209
    FatRegion* elsewhere = fat_region_new(&other, 150, 10);
    ASSERT_TRUE(outer && inner && after && elsewhere);
    EXPECT_TRUE(fat_region_contains(outer, inner));
    EXPECT_FALSE(fat_region_contains(inner, outer));
    EXPECT_FALSE(fat_region_contains(outer, elsewhere));
    EXPECT_TRUE(fat_region_overlaps(outer, inner));
    EXPECT_FALSE(fat_region_overlaps(outer, after));
    EXPECT_FALSE(fat_region_overlaps(outer, elsewhere));
    EXPECT_TRUE(fat_region_holds_sector(outer, 199));
    EXPECT_FALSE(fat_region_holds_sector(outer, 200));
    EXPECT_EQ(60, fat_region_map_sector(outer, inner, 10));
    EXPECT_EQ(100, fat_region_map_sector(outer, after, 0));  // just past the end: the length
    EXPECT_EQ(-1, fat_region_map_sector(outer, after, 1));
    EXPECT_EQ(-1, fat_region_map_sector(inner, outer, 0));
    EXPECT_EQ(-1, fat_region_map_sector(outer, elsewhere, 0));
    EXPECT_EQ(0, fat_region_map_sector(nullptr, outer, 0));
    FatRegion* copy = fat_region_duplicate(inner);
    ASSERT_TRUE(copy);
    EXPECT_EQ(150, copy->qwStart);
    EXPECT_EQ(disk.get(), copy->hDisk);
    EXPECT_EQ(nullptr, fat_region_new(&device, 2040, 10));
    for (FatRegion* r : {outer, inner, after, elsewhere, copy}) fat_free(r);
}

// Transfers stay inside their region: the last sector reads, one more is
// refused with the relative sector numbers and nothing moves.
TEST_F(FatEngineFront, RegionTransfersStayInside) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(""));
    FatRegion r{};
    ASSERT_EQ(1, fat_region_init(&r, &device, 1000, 10));
    Bytes buf(1024, 0xEE);
    size_t mark = LogMark();
    EXPECT_EQ(1, fat_region_read(&r, buf.data(), 9, 1));
    EXPECT_EQ(Bytes(image.begin() + 1009 * 512, image.begin() + 1010 * 512), Bytes(buf.begin(), buf.begin() + 512));
    EXPECT_EQ("", LogSince(mark));
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_EQ(0, fat_region_read(&r, buf.data(), 9, 2));
    EXPECT_EQ("Attempt to read sectors 9-10 outside of partition on disk 0\r\n", LogSince(mark));
    EXPECT_EQ(Bytes(1024, 0xEE), buf);
    EXPECT_EQ(0, fat_region_read(&r, buf.data(), -1, 1));
    mark = LogMark();
    const Bytes data(1024, 0x5A);
    EXPECT_EQ(0, fat_region_write(&r, data.data(), 10, 2));
    EXPECT_EQ("Attempt to write sectors 10-11 outside of partition on disk 0\r\n", LogSince(mark));
    EXPECT_EQ(1024, fat_region_write(&r, data.data(), 8, 2));
    EXPECT_EQ(1, fat_region_read(&r, buf.data(), 8, 2));
    EXPECT_EQ(data, buf);
    Bytes next(512);
    ASSERT_TRUE(disk->ReadAt(1010 * 512, next.data(), 512));
    EXPECT_EQ(Bytes(image.begin() + 1010 * 512, image.begin() + 1011 * 512), next) << "the neighbour is untouched";
}

// A volume owns its region copy, info, buffers, cluster flags and FAT image;
// closing frees what it holds, whether or not buffers were made.
TEST_F(FatEngineFront, VolumesOwnWhatTheyHold) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(""));
    FatRegion r{};
    ASSERT_EQ(1, fat_region_init(&r, &device, 63, 1000));
    FatVolume* probe = fat_volume_alloc(&r);
    ASSERT_TRUE(probe);
    EXPECT_NE(&r, probe->pRegion);
    EXPECT_EQ(63, probe->pRegion->qwStart);
    EXPECT_EQ(0, probe->bChecked);
    EXPECT_EQ(0u, probe->pInfo->qwClusterCount);
    EXPECT_EQ(1, fat_volume_close(probe));
    EXPECT_EQ(0, fat_volume_close(nullptr));

    FatVolume* v = fat_volume_alloc(&r);
    ASSERT_TRUE(v);
    v->pInfo->qwClusterCount = 900;
    ASSERT_EQ(1, fat_volume_alloc_buffers(v, 512));
    EXPECT_EQ(1024u, v->pInfo->qwBufferSectors);
    v->pInfo->pBuffer[1024 * 512 - 1] = 1;
    v->pInfo->pClusterFlags[901] = 7;
    v->pInfo->pFat = static_cast<FatTableImage*>(fat_alloc(sizeof(FatTableImage)));
    ASSERT_TRUE(v->pInfo->pFat);
    v->pInfo->pFat->pEntries = static_cast<uint8_t*>(fat_alloc(4096));
    v->pInfo->qwClusterCount = SIZE_MAX;
    fat_volume_free_buffers(v);
    EXPECT_EQ(0, fat_volume_alloc_buffers(v, 512)) << "a count no memory holds is refused";
    EXPECT_EQ(nullptr, v->pInfo->pBuffer);
    EXPECT_EQ(1, fat_volume_close(v));
    EXPECT_EQ(nullptr, fat_volume_alloc(nullptr));
}
