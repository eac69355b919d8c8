// The engine's two sector transfers over an image-backed disk: whole
// transfers only, short bulk requests finished sector by sector, failures
// logged by the disk's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "common/Globals.h"
#include "fat/volume/FatDevice.h"
#include "platform/Device.h"
#include "tests/fat/FatTestDisk.h"
#include "tests/support/RecordingDisk.h"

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
    bool ReadSectors(void*, uint32_t, uint32_t* done) override { return *done = 0, Fail(m_fail); }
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

// The requests a write makes, in order, by what the disk does to them: a
// bulk request that fails or is served in part is finished sector by sector
// from the first sector it did not move; one sector that still refuses ends
// the write with its error.
TEST(FatDeviceRequests, AFailedBulkRequestIsFinishedSectorBySector) {
    struct Case {
        const char* what;
        tst::RecordingWriteFaults faults;
        uint64_t firstSector;
        bool ok;
        uint32_t error;  // g_dwLastWriteError afterwards
        const char* requests;
    };
    const Case cases[] = {
        {"whole", {{}, 0, {}}, 8, true, 0, "4096+2048 "},
        {"failing bulk request", {{1}, 0, {}}, 8, true, 0, "4096+2048! 4096+512 4608+512 5120+512 5632+512 "},
        {"short bulk request", {{}, 1024, {}}, 8, true, 0, "4096+2048=1024 5120+512 5632+512 "},
        {"a sector that refuses", {{}, 0, {10}}, 8, false, plm::kErrCrc, "4096+2048! 4096+512 4608+512 5120+512! "},
        {"past the disk's end", {{}, 0, {}}, 30, false, plm::kErrSectorNotFound,
         "15360+2048=1024 16384+512! "},
        {"part of a sector moved", {{}, 256, {}}, 8, false, plm::kErrHandleEof, "4096+2048=256 4096+512=256 "},
    };
    const std::vector<uint8_t> data(2048, 0x5C);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.faults = c.faults;
        FatDevice device{};
        fat_device_init(&device, &disk, "recording", 512, 32);
        g_dwLastWriteError = 12345;
        EXPECT_EQ(c.ok ? data.size() : 0u, FatDeviceWrite(&device, data.data(), c.firstSector, 4, 512));
        EXPECT_EQ(c.error, g_dwLastWriteError.load());
        EXPECT_EQ(c.requests, disk.log);
        const uint64_t at = c.firstSector * 512;
        if (c.ok) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), disk.bytes.begin() + at));
        }
        EXPECT_TRUE(disk.Untouched(0, at));
        EXPECT_TRUE(disk.Untouched(at + data.size(), disk.bytes.size()));
    }
}

// The piece writer alone: one request per sector from the first, whatever the
// disk would take in one.
TEST(FatDeviceRequests, ThePieceWriterGoesSectorBySector) {
    struct Case {
        const char* what;
        uint32_t mostBytes;
        std::set<uint64_t> badWrites;
        uint64_t count;
        uint64_t result;
        uint32_t error;
        const char* requests;
    };
    const Case cases[] = {
        {"whole", 0, {}, 1536, 1536, 0, "4096+512 4608+512 5120+512 "},
        {"a sector that refuses", 0, {9}, 1536, 0, plm::kErrCrc, "4096+512 4608+512! "},
        {"part of a sector moved", 256, {}, 1536, 0, plm::kErrHandleEof, "4096+512=256 "},
        {"no whole number of sectors", 0, {}, 1000, 0, plm::kErrInvalidParameter, ""},
    };
    const std::vector<uint8_t> data(1536, 0x6D);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.faults.mostBytes = c.mostBytes;
        disk.faults.badWrites = c.badWrites;
        uint32_t error = 12345;
        EXPECT_EQ(c.result, fat_raw_write_sectors(&disk, 4096, data.data(), c.count, 512, &error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.requests, disk.log);
    }
}

// The sector-by-sector pass works in a piece buffer of kFatMaxSectorBytes: a
// device with larger sectors writes only when its bulk request goes through.
TEST(FatDeviceRequests, SectorsOverThePieceBufferAreNotRetried) {
    constexpr uint32_t kHuge = 41472;
    for (const bool bulkFails : {false, true}) {
        SCOPED_TRACE(bulkFails);
        tst::RecordingDisk disk(4 * kHuge, kHuge);
        if (bulkFails) disk.faults.failRequests = {1};
        FatDevice device{};
        fat_device_init(&device, &disk, "huge", kHuge, 4);
        const std::vector<uint8_t> data(kHuge, 0x4B);
        const size_t start = g_strEngineLog.Length();
        EXPECT_EQ(bulkFails ? 0u : data.size(), FatDeviceWrite(&device, data.data(), 1, 1, kHuge));
        EXPECT_EQ(bulkFails ? uint32_t(plm::kErrInvalidParameter) : 0u, g_dwLastWriteError.load());
        EXPECT_EQ(bulkFails ? "41472+41472! " : "41472+41472 ", disk.log);
        EXPECT_EQ(bulkFails ? "Write sector error.\r\n" : "", fat_test::LogSince(start));
    }
}

// The requests a read makes, in order, by what the disk does to them: bulk
// requests; one that fails or is served in part is finished sector by sector
// from the first sector it did not bring, and a sector that still does not
// read fails the whole transfer, logged by its error.
TEST(FatDeviceRequests, AFailedBulkReadIsFinishedSectorBySector) {
    struct Case {
        const char* what;
        tst::RecordingReadFaults faults;
        std::set<uint64_t> badReads;
        uint64_t firstSector;
        bool ok;
        const char* log;
        const char* requests;
    };
    const Case cases[] = {
        {"whole", {}, {}, 8, true, "", "r4096+2048 "},
        {"failing bulk request", {0, true}, {}, 8, true, "", "r4096+2048! r4096+512 r4608+512 r5120+512 r5632+512 "},
        {"short bulk request", {1024, false}, {}, 8, true, "", "r4096+2048=1024 r5120+512 r5632+512 "},
        {"an unreadable sector", {}, {10}, 8, false, "Read sector error.\r\n",
         "r4096+2048! r4096+512 r4608+512 r5120+512! "},
        {"past the disk's end", {}, {}, 30, false, "Read sector error.\r\n", "r15360+2048=1024 r16384+512! "},
        {"part of a sector moved", {256, false}, {}, 8, false, "Read sector error.\r\n",
         "r4096+2048=256 r4096+512=256 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.readFaults = c.faults;
        disk.badReads = c.badReads;
        FatDevice device{};
        fat_device_init(&device, &disk, "recording", 512, 32);
        std::vector<uint8_t> buf(2048 + 16, 0xEE);
        const size_t start = g_strEngineLog.Length();
        EXPECT_EQ(c.ok ? 2048u : 0u, FatDeviceRead(&device, buf.data(), c.firstSector, 4, 512));
        EXPECT_EQ(c.log, fat_test::LogSince(start));
        EXPECT_EQ(c.requests, disk.log);
        const uint64_t at = c.firstSector * 512;
        if (c.ok) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2048, disk.bytes.begin() + at));
        }
        EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(buf.begin() + 2048, buf.end()));
    }
}

// The piece reader alone: one request per sector from the first; the first
// sector that does not read whole ends it with the disk's error (end of file
// when the disk moved part of it without one).
TEST(FatDeviceRequests, ThePieceReaderGoesSectorBySector) {
    struct Case {
        const char* what;
        uint32_t mostBytes;
        std::set<uint64_t> badReads;
        uint64_t offset, count;
        uint64_t result;
        uint32_t error;
        const char* requests;
    };
    const Case cases[] = {
        {"whole", 0, {}, 4096, 1536, 1536, 0, "r4096+512 r4608+512 r5120+512 "},
        {"an unreadable sector", 0, {9}, 4096, 1536, 0, plm::kErrCrc, "r4096+512 r4608+512! "},
        {"part of a sector moved", 256, {}, 4096, 1536, 0, plm::kErrHandleEof, "r4096+512=256 "},
        {"no whole number of sectors", 0, {}, 4096, 1000, 1000, 0, "r4096+512 r4608+512 "},
        {"past the disk's end", 0, {}, 15872, 1024, 0, plm::kErrSectorNotFound, "r15872+512 r16384+512! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.readFaults.mostBytes = c.mostBytes;
        disk.badReads = c.badReads;
        std::vector<uint8_t> buf(1536 + 16, 0xEE);
        uint32_t error = 12345;
        EXPECT_EQ(c.result, fat_raw_read_sectors(&disk, c.offset, buf.data(), c.count, &error, 512));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.requests, disk.log);
        if (c.result) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + long(c.count), disk.bytes.begin() + long(c.offset)));
        }
        EXPECT_TRUE(std::all_of(buf.begin() + long(c.count), buf.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

} // namespace
