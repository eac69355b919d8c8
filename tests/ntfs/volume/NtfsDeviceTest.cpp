// The engine's transfers at a partition's byte offset on image-backed disks:
// ranges that are not whole sectors stay inside the caller's buffer and
// inside the range on disk, the sector-by-sector fallback and its messages,
// and the bounds that keep every transfer inside the partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsDevice.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/RecordingDisk.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kDeviceDiskBytes = 4ull << 20;
constexpr uint64_t kPartOffset = 1ull << 20;  // sector 2048
constexpr uint64_t kDevicePartBytes = 2ull << 20;

// Counts what reaches the disk, and can refuse requests from a length on
// (513: only the sector-by-sector path gets through; 1: nothing does) with a
// chosen system error.
class CountingDevice : public plm::Device {
public:
    explicit CountingDevice(std::unique_ptr<plm::Device> inner) : m_inner(std::move(inner)) {}
    bool Seek(uint64_t offset) override {
        at = offset;
        return Forward(m_inner->Seek(offset));
    }
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override {
        ++reads;
        furthest = std::max(furthest, at + length);
        at += length;
        if (length >= failReadsFrom) return Fail(failError);
        return Forward(m_inner->Read(buffer, length, done));
    }
    bool Write(const void* buffer, uint32_t length, uint32_t* done) override {
        ++writes;
        if (length >= failWritesFrom) return Fail(failError);
        return Forward(m_inner->Write(buffer, length, done));
    }
    bool IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                   uint32_t* returned) override {
        return Forward(m_inner->IoControl(code, in, inLength, out, outLength, returned));
    }
    int reads = 0, writes = 0;
    uint64_t at = 0, furthest = 0;  // disk bytes: where the next request goes, the end of the furthest read
    uint32_t failReadsFrom = UINT32_MAX, failWritesFrom = UINT32_MAX;
    uint32_t failError = plm::kErrCrc;

private:
    bool Forward(bool ok) { return ok ? Succeed() : Fail(m_inner->LastError()); }
    std::unique_ptr<plm::Device> m_inner;
};

uint8_t DiskPatternAt(uint64_t at) { return static_cast<uint8_t>(at * 7 % 251); }

class NtfsDeviceTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeDisk(GetParam(), ""));
    }
    void TearDown() override { plm::DiskMap::Uninstall(); }

    // The whole disk carries a pattern, so any byte written out of place shows.
    void MakeDisk(uint32_t sectorBytes, const std::string& fault) {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        image.resize(kDeviceDiskBytes);
        for (uint64_t i = 0; i < kDeviceDiskBytes; ++i) image[i] = DiskPatternAt(i);
        {
            tb::SparseImage disk(dir + "\\disk.img", kDeviceDiskBytes, sectorBytes);
            disk.Write(0, image);
        }
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", false, sectorBytes);
        if (!fault.empty()) map.Fault(0, fault);
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
        auto inner = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(inner);
        disk = std::make_unique<CountingDevice>(std::move(inner));
        dev = std::make_unique<NtfsDevice>(*disk, kPartOffset, kDevicePartBytes);
        disk->reads = disk->writes = 0;
    }
    // The disk as it is now, read around the engine.
    Bytes DiskNow() {
        auto d = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
        Bytes b(kDeviceDiskBytes);
        uint32_t got = 0;
        EXPECT_TRUE(d && d->ReadAt(0, b.data(), static_cast<uint32_t>(b.size()), &got));
        return b;
    }
    size_t LogLength() { return g_strEngineLog.Length(); }
    std::string LogSince(size_t at) { return g_strEngineLog.Get().substr(at); }

    std::string dir;
    Bytes image;
    std::unique_ptr<CountingDevice> disk;
    std::unique_ptr<NtfsDevice> dev;
};

struct Range {
    int64_t pos, count;
};
const Range kRanges[] = {
    {0, 100},     // less than a sector: 100 bytes, not 512
    {0, 512},     {4096, 8192},
    {700, 1000},  // starts and ends inside sectors
    {511, 2},     // crosses one sector boundary
    {static_cast<int64_t>(kDevicePartBytes) - 300, 300},  // the partition's last bytes
};

TEST_P(NtfsDeviceTest, ReadsAtThePartitionOffsetWithinTheCallersCount) {
    for (const Range& r : kRanges) {
        SCOPED_TRACE(testing::Message() << "pos " << r.pos << " count " << r.count);
        Bytes buf(static_cast<size_t>(r.count) + 64, 0xEE);
        const size_t log = LogLength();
        ASSERT_EQ(r.count, ntfs_pread(dev.get(), r.pos, r.count, buf.data(), kPartOffset));
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + r.count, image.begin() + kPartOffset + r.pos));
        EXPECT_EQ(Bytes(64, 0xEE), Bytes(buf.begin() + r.count, buf.end())) << "written past the count";
        EXPECT_EQ("", LogSince(log));
    }
}

TEST_P(NtfsDeviceTest, WritesChangeOnlyTheirRange) {
    dev->AllowWrites(0, kDevicePartBytes);
    uint8_t tag = 1;
    for (const Range& r : kRanges) {
        SCOPED_TRACE(testing::Message() << "pos " << r.pos << " count " << r.count);
        Bytes data(static_cast<size_t>(r.count), tag++);
        ASSERT_EQ(r.count, ntfs_pwrite(dev.get(), r.pos, r.count, data.data(), kPartOffset));
        std::copy(data.begin(), data.end(), image.begin() + kPartOffset + r.pos);
        ASSERT_TRUE(DiskNow() == image);
    }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, NtfsDeviceTest, ::testing::Values(512u, 4096u),
                         [](const auto& info) { return "Sector" + std::to_string(info.param); });

class NtfsDeviceTransfers : public NtfsDeviceTest {
protected:
    void SetUp() override {}
};

TEST_F(NtfsDeviceTransfers, RefusesBadArgumentsAndRangesOutsideWithoutTouchingTheDisk) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(512, ""));
    Bytes buf(4096);
    struct Case {
        const char* what;
        NtfsDevice* dev;
        int64_t pos, count;
        void* buf;
        int64_t result;
        int32_t error;
    } cases[] = {
        {"count 0", dev.get(), 0, 0, buf.data(), 0, 77},
        {"negative count", dev.get(), 0, -1, buf.data(), -1, kNtfsErrInvalid},
        {"negative position", dev.get(), -512, 512, buf.data(), -1, kNtfsErrInvalid},
        {"no buffer", dev.get(), 0, 512, nullptr, -1, kNtfsErrInvalid},
        {"no device", nullptr, 0, 512, buf.data(), -1, kNtfsErrInvalid},
        {"past the partition", dev.get(), static_cast<int64_t>(kDevicePartBytes) - 512, 1024, buf.data(), -1,
         kNtfsErrIo},
        {"position overflows", dev.get(), INT64_MAX, 512, buf.data(), -1, kNtfsErrIo},
    };
    dev->AllowWrites(0, kDevicePartBytes);
    for (const Case& c : cases) {
        g_ntfs_errno = 77;
        EXPECT_EQ(c.result, ntfs_pread(c.dev, c.pos, c.count, c.buf, kPartOffset)) << c.what;
        EXPECT_EQ(c.error, g_ntfs_errno) << c.what;
        g_ntfs_errno = 77;
        EXPECT_EQ(c.result, ntfs_pwrite(c.dev, c.pos, c.count, c.buf, kPartOffset)) << c.what;
        EXPECT_EQ(c.error, g_ntfs_errno) << c.what;
    }
    EXPECT_EQ(0, disk->reads + disk->writes);

    // Mounted: clusters past the volume's end are corrupt runs, not data.
    dev->LimitToVolume(64 * 1024);
    EXPECT_EQ(512, ntfs_pread(dev.get(), 63 * 1024, 512, buf.data(), kPartOffset));
    EXPECT_EQ(-1, ntfs_pread(dev.get(), 64 * 1024, 512, buf.data(), kPartOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    // A different offset than the device's partition is outside it too.
    EXPECT_EQ(-1, ntfs_pread(dev.get(), 0, 512, buf.data(), 0));
    EXPECT_EQ(0, ntfs_raw_read_sectors(dev.get(), 0, buf.data(), 512, nullptr));
}

TEST_F(NtfsDeviceTransfers, WritesOnlyInsideTheRangeOpenedForWriting) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(512, ""));
    Bytes data(1024, 0x5A);
    EXPECT_EQ(-1, ntfs_pwrite(dev.get(), 0, 512, data.data(), kPartOffset)) << "nothing opened for writing";
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    dev->AllowWrites(4096, 8192);
    EXPECT_EQ(-1, ntfs_pwrite(dev.get(), 3584, 1024, data.data(), kPartOffset));
    EXPECT_EQ(-1, ntfs_pwrite(dev.get(), 7680, 1024, data.data(), kPartOffset));
    EXPECT_EQ(0, ntfs_raw_write_sectors(dev.get(), kPartOffset, data.data(), 512));
    dev->AllowWrites(0, UINT64_MAX);  // cut to the partition
    EXPECT_EQ(-1, ntfs_pwrite(dev.get(), static_cast<int64_t>(kDevicePartBytes) - 512, 1024, data.data(), kPartOffset));
    dev->ForbidWrites();
    EXPECT_EQ(-1, ntfs_pwrite(dev.get(), 0, 512, data.data(), kPartOffset));
    EXPECT_EQ(0, disk->writes);
    EXPECT_TRUE(DiskNow() == image);
}

TEST_F(NtfsDeviceTransfers, FallsBackToSingleSectorsAndLogsNothingWhenTheyRead) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(512, ""));
    disk->failReadsFrom = disk->failWritesFrom = 513;
    Bytes buf(2048);
    const size_t log = LogLength();
    EXPECT_EQ(2048, ntfs_pread(dev.get(), 1024, 2048, buf.data(), kPartOffset));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), image.begin() + kPartOffset + 1024));
    EXPECT_EQ(1 + 4, disk->reads);
    EXPECT_EQ("", LogSince(log));

    dev->AllowWrites(0, kDevicePartBytes);
    Bytes data(1500, 0xA5);
    EXPECT_EQ(1500, ntfs_pwrite(dev.get(), 1000, 1500, data.data(), kPartOffset));
    std::copy(data.begin(), data.end(), image.begin() + kPartOffset + 1000);
    EXPECT_TRUE(DiskNow() == image);
}

// Putting bytes back tries every disk sector on its own, and one that
// refuses counts when it holds its bytes already; the pieces end at the
// disk's sector boundaries also when the partition starts inside a sector,
// so a refused sector never keeps its neighbour from taking its bytes.
TEST_F(NtfsDeviceTransfers, PutBackGoesSectorBySectorOfTheDiskWhereThePartitionStartsInsideOne) {
    // Sector 256 (4,096 bytes) holds the partition's first 3,584 bytes and never takes a write.
    ASSERT_NO_FATAL_FAILURE(MakeDisk(4096, "writebad=256-256"));
    const uint64_t offset = kPartOffset + 512;
    NtfsDevice inside(*disk, offset, kDevicePartBytes - 512);
    inside.AllowWrites(0, kDevicePartBytes - 512);
    Bytes data(image.begin() + long(offset), image.begin() + long(offset) + 8192);
    std::fill(data.begin() + 3584, data.end(), 0xC3);
    EXPECT_TRUE(ntfs_pwrite_or_same(&inside, 0, 8192, data.data(), offset));
    std::copy(data.begin(), data.end(), image.begin() + long(offset));
    EXPECT_TRUE(DiskNow() == image);
    // The refused sector holding other bytes than asked fails the put-back.
    data[0] ^= 0xFF;
    EXPECT_FALSE(ntfs_pwrite_or_same(&inside, 0, 8192, data.data(), offset));
    EXPECT_TRUE(DiskNow() == image);
}

TEST_F(NtfsDeviceTransfers, AnUnreadableSectorFailsTheWholeReadWithItsMessage) {
    // Disk sector 2050 is the partition's third sector.
    ASSERT_NO_FATAL_FAILURE(MakeDisk(512, "bad=2050-2050"));
    Bytes buf(2048, 0xEE);
    const size_t log = LogLength();
    g_ntfs_errno = 77;
    EXPECT_EQ(0, ntfs_pread(dev.get(), 0, 2048, buf.data(), kPartOffset));
    EXPECT_EQ(77, g_ntfs_errno);
    EXPECT_EQ("Read MFT sector error.\r\n", LogSince(log));
    EXPECT_EQ(1 + 3, disk->reads) << "the sectors after the bad one are not asked for";

    uint32_t error = 0;
    EXPECT_EQ(0, ntfs_raw_read_sectors(dev.get(), kPartOffset, buf.data(), 2048, &error));
    EXPECT_EQ(plm::kErrCrc, error);
    EXPECT_EQ(1024, ntfs_raw_read_sectors(dev.get(), kPartOffset, buf.data(), 1024, &error));
    EXPECT_EQ(0u, error);

    dev->AllowWrites(0, kDevicePartBytes);
    EXPECT_EQ(0, ntfs_pwrite(dev.get(), 0, 2048, buf.data(), kPartOffset));
    EXPECT_EQ(0, ntfs_raw_write_sectors(dev.get(), kPartOffset + 1024, buf.data(), 512));
}

TEST_F(NtfsDeviceTransfers, TheMessageNamesTheSystemError) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(512, ""));
    const struct {
        uint32_t error;
        const char* text;
    } cases[] = {
        {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
        {32, "The process cannot access the file because it is being used by another process."},
        {21, "Read MFT sector error.Device is not ready."},
        {23, "Read MFT sector error."},
    };
    disk->failReadsFrom = 1;
    Bytes buf(1024);
    for (const auto& c : cases) {
        disk->failError = c.error;
        const size_t log = LogLength();
        EXPECT_EQ(0, ntfs_pread(dev.get(), 0, 1024, buf.data(), kPartOffset));
        EXPECT_EQ(std::string(c.text) + "\r\n", LogSince(log)) << c.error;
    }
}

// Files of 4 KiB read one after another come from one larger request; a
// write through the device ahead of the reads must show when they reach it,
// and the request must stop at the volume's end.
TEST_F(NtfsDeviceTransfers, ReadAheadStopsAtTheVolumeEndAndDropsWhatAWriteChanged) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(512, ""));
    constexpr uint64_t kVolume = 96 * 1024;
    dev->LimitToVolume(kVolume);
    dev->AllowWrites(0, kVolume);
    Bytes buf(4096);
    auto readMatches = [&](uint64_t pos) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        return ntfs_pread(dev.get(), static_cast<int64_t>(pos), 4096, buf.data(), kPartOffset) == 4096 &&
               std::equal(buf.begin(), buf.end(), image.begin() + kPartOffset + pos);
    };
    Bytes data(1024, 0x3C);
    for (uint64_t pos = 0; pos < kVolume; pos += 4096) {
        if (pos == 12288) {
            ASSERT_EQ(1024, ntfs_pwrite(dev.get(), pos + 512, 1024, data.data(), kPartOffset));
            std::copy(data.begin(), data.end(), image.begin() + kPartOffset + pos + 512);
        }
        if (pos == 20480) {
            ASSERT_EQ(512, ntfs_raw_write_sectors(dev.get(), kPartOffset + pos + 1024, data.data(), 512));
            std::copy(data.begin(), data.begin() + 512, image.begin() + kPartOffset + pos + 1024);
        }
        ASSERT_TRUE(readMatches(pos)) << pos;
    }
    EXPECT_EQ(4, disk->reads) << "the first read, then one request after each write";
    EXPECT_LE(disk->furthest, kPartOffset + kVolume);
    EXPECT_TRUE(DiskNow() == image);
}

// The requests a write makes, in order, by what the disk does to them: one
// request for the range (a partial sector read, patched and written back
// apart); when any of it fails or is served in part, the whole range again
// one sector at a time, and a sector that still does not move ends the write.
TEST(NtfsDeviceRequests, AFailedWriteIsRepeatedSectorBySectorFromItsStart) {
    struct Case {
        const char* what;
        tst::RecordingWriteFaults faults;
        int64_t pos, count;
        bool raw;  // ntfs_raw_write_sectors rather than ntfs_pwrite
        bool ok;
        const char* requests;
    };
    const Case cases[] = {
        {"whole", {{}, 0, {}}, 4096, 2048, false, true, "4096+2048 "},
        {"failing request", {{1}, 0, {}}, 4096, 2048, false, true,
         "4096+2048! 4096+512 4608+512 5120+512 5632+512 "},
        {"short request", {{}, 1024, {}}, 4096, 2048, false, true,
         "4096+2048=1024 4096+512 4608+512 5120+512 5632+512 "},
        {"a sector that refuses", {{}, 0, {10}}, 4096, 2048, false, false, "4096+2048! 4096+512 4608+512 5120+512! "},
        {"past the disk's end", {{}, 0, {}}, 15360, 2048, false, false,
         "15360+2048=1024 15360+512 15872+512 16384+512! "},
        {"part of a sector moved", {{}, 256, {}}, 4096, 2048, false, false, "4096+2048=256 4096+512=256 "},
        {"partial sectors at both ends", {{2}, 0, {}}, 4196, 1500, false, true,
         "r4096+512 4096+512 4608+1024! r4096+512 4096+512 4608+512 5120+512 r5632+512 5632+512 "},
        {"sector by sector only", {{}, 1024, {}}, 4096, 1536, true, true, "4096+512 4608+512 5120+512 "},
        {"sector by sector, one refuses", {{}, 0, {9}}, 4096, 1536, true, false, "4096+512 4608+512! "},
    };
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 199 + 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.faults = c.faults;
        // A partition reaching past the disk: only the disk stops a write there.
        NtfsDevice dev(disk, 0, 1 << 20);
        dev.AllowWrites(0, 1 << 20);
        const int64_t result = c.raw ? ntfs_raw_write_sectors(&dev, uint64_t(c.pos), data.data(), c.count)
                                     : ntfs_pwrite(&dev, c.pos, c.count, data.data(), 0);
        EXPECT_EQ(c.ok ? c.count : 0, result);
        EXPECT_EQ(c.requests, disk.log);
        if (c.ok) {
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.count, disk.bytes.begin() + c.pos));
        }
        EXPECT_TRUE(disk.Untouched(0, uint64_t(c.pos)));
        EXPECT_TRUE(disk.Untouched(uint64_t(c.pos + c.count), disk.bytes.size()));
    }
}

// The requests a read makes, in order, by what the disk does to them: one
// request for the range (the sectors that cover it); when it does not bring
// every byte, the whole range again one sector at a time, and the first
// sector that does not read whole fails the read with one message.
TEST(NtfsDeviceRequests, AFailedReadIsRepeatedSectorBySectorFromItsStart) {
    struct Case {
        const char* what;
        tst::RecordingReadFaults faults;
        std::set<uint64_t> badReads;
        int64_t pos, count;
        bool raw;  // ntfs_raw_read_sectors rather than ntfs_pread
        bool ok;
        uint32_t error;  // what ntfs_raw_read_sectors reports
        const char* log;
        const char* requests;
    };
    const Case cases[] = {
        {"whole", {}, {}, 4096, 2048, false, true, 0, "", "r4096+2048 "},
        {"failing request", {0, true}, {}, 4096, 2048, false, true, 0, "",
         "r4096+2048! r4096+512 r4608+512 r5120+512 r5632+512 "},
        {"short request", {1024, false}, {}, 4096, 2048, false, true, 0, "",
         "r4096+2048=1024 r4096+512 r4608+512 r5120+512 r5632+512 "},
        {"an unreadable sector", {}, {10}, 4096, 2048, false, false, 0, "Read MFT sector error.\r\n",
         "r4096+2048! r4096+512 r4608+512 r5120+512! "},
        {"past the disk's end", {}, {}, 15360, 2048, false, false, 0, "Read MFT sector error.\r\n",
         "r15360+2048=1024 r15360+512 r15872+512 r16384+512! "},
        {"part of a sector moved", {256, false}, {}, 4096, 2048, false, false, 0, "Read MFT sector error.\r\n",
         "r4096+2048=256 r4096+512=256 "},
        {"inside sectors, one unreadable", {}, {9}, 4196, 1500, false, false, 0, "Read MFT sector error.\r\n",
         "r4096+2048! r4096+512 r4608+512! "},
        {"sector by sector only", {1024, false}, {}, 4096, 1536, true, true, 0, "",
         "r4096+512 r4608+512 r5120+512 "},
        {"sector by sector, one unreadable", {}, {9}, 4096, 1536, true, false, plm::kErrCrc, "",
         "r4096+512 r4608+512! "},
        {"sector by sector, part of one moved", {256, false}, {}, 4096, 1536, true, false, 0, "",
         "r4096+512=256 "},
        {"sector by sector, past the disk's end", {}, {}, 15872, 1024, true, false, plm::kErrSectorNotFound, "",
         "r15872+512 r16384+512! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.readFaults = c.faults;
        disk.badReads = c.badReads;
        // A partition reaching past the disk: only the disk stops a read there.
        NtfsDevice dev(disk, 0, 1 << 20);
        Bytes buf(static_cast<size_t>(c.count) + 16, 0xEE);
        const size_t log = g_strEngineLog.Length();
        uint32_t error = 12345;
        const int64_t result = c.raw ? ntfs_raw_read_sectors(&dev, uint64_t(c.pos), buf.data(), c.count, &error)
                                     : ntfs_pread(&dev, c.pos, c.count, buf.data(), 0);
        EXPECT_EQ(c.ok ? c.count : 0, result);
        if (c.raw) {
            EXPECT_EQ(c.error, error);
        }
        EXPECT_EQ(c.log, g_strEngineLog.Get().substr(log));
        EXPECT_EQ(c.requests, disk.log);
        if (c.ok) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.count, disk.bytes.begin() + c.pos));
        }
        EXPECT_EQ(Bytes(16, 0xEE), Bytes(buf.end() - 16, buf.end()));
    }
}

// Writes over a range whose bytes are still needed elsewhere (a volume
// move and its undo) go in one order, in pieces, each piece one request and
// a refused one sector by sector in the same order; the first sector that
// refuses (and, putting back, does not hold its bytes already) ends the
// write there: nothing after it in the order is asked for, and its position
// is told.
TEST(NtfsDeviceRequests, AnOrderedWriteStopsAtTheFirstSectorRefusedInItsOrder) {
    struct Case {
        const char* what;
        bool putBack;  // ntfs_pwrite_or_same in order, else ntfs_pwrite_ordered
        NtfsWriteOrder order;
        tst::RecordingWriteFaults faults;
        bool sameAt10;  // sector 10 holds the bytes put back already
        bool ok;
        int64_t stop;  // where it stopped, when it did
        const char* requests;
    };
    const Case cases[] = {
        {"up in pieces", true, {false, 1024}, {}, false, true, 0, "4096+1024 5120+1024 6144+1024 7168+1024 "},
        {"down in pieces", true, {true, 1024}, {}, false, true, 0, "7168+1024 6144+1024 5120+1024 4096+1024 "},
        {"up, a sector refuses", true, {false, 1024}, {{}, 0, {10}}, false, false, 5120,
         "4096+1024 5120+1024! 5120+512! r5120+512 "},
        {"down, a sector refuses", true, {true, 1024}, {{}, 0, {13}}, false, false, 6656,
         "7168+1024 6144+1024! 6656+512! r6656+512 "},
        {"up, a refusing sector holds its bytes", true, {false, 1024}, {{}, 0, {10}}, true, true, 0,
         "4096+1024 5120+1024! 5120+512! r5120+512 5632+512 6144+1024 7168+1024 "},
        {"pieces of less than a sector are sectors", true, {true, 100}, {{}, 0, {14}}, false, false, 7168,
         "7680+512 7168+512! r7168+512 "},
        {"copy down, every bulk request refused", false, {true, 0}, {{}, 0, {}, true}, false, true, 0,
         "4096+4096! 7680+512 7168+512 6656+512 6144+512 5632+512 5120+512 4608+512 4096+512 "},
        {"copy down, a sector refuses", false, {true, 0}, {{}, 0, {13}}, false, false, 6656,
         "4096+4096! 7680+512 7168+512 6656+512! "},
        {"copy up, a sector refuses", false, {false, 0}, {{}, 0, {13}}, false, false, 6656,
         "4096+4096! 4096+512 4608+512 5120+512 5632+512 6144+512 6656+512! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.faults = c.faults;
        std::vector<uint8_t> data(4096);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 199 + 50);
        if (c.sameAt10)
            for (size_t i = 0; i < 512; ++i) data[1024 + i] = tst::RecordedPattern(5120 + i);
        NtfsDevice dev(disk, 0, 1 << 20);
        dev.AllowWrites(0, 1 << 20);
        int64_t stop = -1;
        const bool ok = c.putBack ? ntfs_pwrite_or_same(&dev, 4096, 4096, data.data(), 0, c.order, &stop)
                                  : ntfs_pwrite_ordered(&dev, 4096, 4096, data.data(), 0, c.order, &stop) == 4096;
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.ok ? -1 : c.stop, stop);
        EXPECT_EQ(c.requests, disk.log);
        EXPECT_TRUE(disk.Untouched(0, 4096));
        EXPECT_TRUE(disk.Untouched(8192, disk.bytes.size()));
    }
}

} // namespace
