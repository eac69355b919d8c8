// The FAT engine's front: its device transfers on image-backed disks (whole,
// cut short, failing, in pieces), the messages they log, the engine
// exceptions with and without a holder, its memory, and the reset that every
// new engine object makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/FatDevice.h"
#include "fat/FatEngine.h"
#include "fat/FatException.h"
#include "fat/FatMemory.h"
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
