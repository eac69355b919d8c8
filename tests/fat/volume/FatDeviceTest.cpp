// The engine's two sector transfers over an image-backed disk: whole
// transfers only, short bulk requests finished sector by sector, failures
// logged by the disk's error.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/Globals.h"
#include "fat/volume/FatDevice.h"
#include "platform/Device.h"
#include "tests/fat/FatTestDisk.h"

namespace {

using fat_test::FatTestDisk;
using fat_test::SectorPattern;

std::vector<uint8_t> Patterns(uint64_t first, uint64_t count) {
    std::vector<uint8_t> all;
    for (uint64_t s = first; s < first + count; ++s) {
        auto p = SectorPattern(s);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

class FatDeviceTransfer : public FatTestDisk {};

// A disk whose every transfer fails with one system error.
class FailingDisk : public plm::Device {
public:
    explicit FailingDisk(uint32_t error) : m_fail(error) {}
    bool Seek(uint64_t) override { return true; }
    bool Read(void*, uint32_t, uint32_t* done) override { return *done = 0, Fail(m_fail); }
    bool Write(const void*, uint32_t, uint32_t* done) override { return *done = 0, Fail(m_fail); }
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override { return Fail(1); }

private:
    uint32_t m_fail;
};

TEST(FatDeviceErrors, FailuresAreLoggedByTheDisksError) {
    struct Case { uint32_t error; const char* read; const char* write; };
    const Case cases[] = {
        {1006, "The volume for a file has been externally altered so that the opened file is no longer valid.\r\n",
         "The volume for a file has been externally altered so that the opened file is no longer valid.\r\n"},
        {32, "The process cannot access the file because it is being used by another process.\r\n",
         "The process cannot access the file because it is being used by another process.\r\n"},
        {23, "Read sector error.\r\n", "Write sector error.\r\n"},
    };
    for (const Case& c : cases) {
        FailingDisk disk(c.error);
        FatDevice device{};
        fat_device_init(&device, &disk, "failing", 512, 100);
        std::vector<uint8_t> buf(1024);
        size_t start = g_strEngineLog.Length();
        EXPECT_EQ(0u, FatDeviceRead(&device, buf.data(), 4, 2, 512));
        EXPECT_EQ(c.read, fat_test::LogSince(start));
        start = g_strEngineLog.Length();
        EXPECT_EQ(0u, FatDeviceWrite(&device, buf.data(), 4, 2, 512));
        EXPECT_EQ(c.write, fat_test::LogSince(start));
        EXPECT_EQ(c.error, g_dwLastWriteError.load());
    }
}

TEST_F(FatDeviceTransfer, ReadsWholeOrFailsWithTheLoggedReason) {
    struct Case {
        const char* what;
        const char* faults;
        uint32_t deviceBytesPerSector;
        uint32_t sectorSize;
        uint64_t first, count;
        bool ok;
        const char* log;
    };
    const Case cases[] = {
        {"plain", "", 512, 512, 10, 16, true, ""},
        {"short bulk finished sector by sector", "short=3", 512, 512, 10, 16, true, ""},
        {"bad sector inside", "bad=20", 512, 512, 10, 16, false, "Read sector error.\r\n"},
        {"past the disk's end", "", 512, 512, 4090, 10, false, "Read sector error.\r\n"},
        {"sector size 0", "", 512, 0, 10, 1, false, "Read sector error.\r\n"},
        {"sector size not a multiple of 512", "", 512, 1000, 10, 1, false, ""},
        {"device without a sector size", "", 0, 512, 10, 1, false, "Read sector error.\r\n"},
        // The fallback's piece is the device's sector, which must fit its buffer.
        {"fallback sector over 40,960 bytes", "short=1", 41472, 41472, 0, 1, false, "Read sector error.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Attach(c.faults);
        device.nBytesPerSector = c.deviceBytesPerSector;
        const size_t start = g_strEngineLog.Length();
        const uint64_t bytes = c.count * (c.sectorSize ? c.sectorSize : 512);
        std::vector<uint8_t> buf(bytes, 0xEE);
        const uint64_t got = FatDeviceRead(&device, buf.data(), c.first, c.count, c.sectorSize);
        EXPECT_EQ(c.ok ? bytes : 0, got);
        if (c.ok) {
            EXPECT_EQ(Patterns(c.first, c.count), buf);
        }
        EXPECT_EQ(c.log, fat_test::LogSince(start));
    }
}

TEST_F(FatDeviceTransfer, WritesWholeOrFailsWithTheErrorKept) {
    struct Case {
        const char* what;
        const char* faults;
        bool readOnly;
        bool ok;
        uint32_t error;   // g_dwLastWriteError afterwards
        const char* log;
    };
    const Case cases[] = {
        {"plain", "", false, true, 0, ""},
        {"short bulk finished sector by sector", "short=3", false, true, 0, ""},
        {"failed bulk finished sector by sector", "writefail=1", false, true, 0, ""},
        {"sector that cannot be written", "writebad=104", false, false, 29, "Write sector error.\r\n"},
        {"read-only disk", "", true, false, 19, "Write sector error.\r\n"},
    };
    const std::vector<uint8_t> data(8 * 512, 0xA5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Attach(c.faults, c.readOnly);
        image->Write(96 * 512, Patterns(96, 16));
        g_dwLastWriteError = 12345;
        const size_t start = g_strEngineLog.Length();
        EXPECT_EQ(c.ok ? data.size() : 0, FatDeviceWrite(&device, data.data(), 100, 8, 512));
        EXPECT_EQ(c.error, g_dwLastWriteError.load());
        EXPECT_EQ(c.log, fat_test::LogSince(start));
        if (c.ok) {
            EXPECT_EQ(data, image->Read(100 * 512, data.size()));
        }
        // Nothing lands beside the range, whatever happened inside it.
        EXPECT_EQ(Patterns(99, 1), image->Read(99 * 512, 512));
        EXPECT_EQ(Patterns(108, 1), image->Read(108 * 512, 512));
    }
}

// The piece transfers move whole sectors only: a count that ends inside a
// sector reads that sector aside and copies what fits; writing it is refused.
TEST_F(FatDeviceTransfer, RawTransfersKeepToTheCallersBytes) {
    Attach();
    std::vector<uint8_t> buf(700 + 16, 0xEE);
    uint32_t error = 99;
    EXPECT_EQ(700u, fat_raw_read_sectors(disk.get(), 5 * 512, buf.data(), 700, &error, 512));
    EXPECT_EQ(0u, error);
    auto want = Patterns(5, 2);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 700, want.begin()));
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(buf.begin() + 700, buf.end()));

    EXPECT_EQ(0u, fat_raw_write_sectors(disk.get(), 5 * 512, buf.data(), 700, 512, &error));
    EXPECT_EQ(Patterns(5, 2), image->Read(5 * 512, 1024));
    std::vector<uint8_t> two(1024);
    EXPECT_EQ(0u, fat_raw_read_sectors(disk.get(), 4095 * 512, two.data(), two.size(), &error, 512));
    EXPECT_NE(0u, error);
    EXPECT_EQ(0u, fat_raw_read_sectors(disk.get(), 0, buf.data(), 512, &error, 40960 + 512));
}

} // namespace
