// The one device read by its rules on image-backed disks with the disk map's
// faults: a whole request, a failing one finished sector by sector (its rest,
// or the whole range again), sector by sector from the start, unreadable
// sectors skipped, ending the read, or failing it whole; a request served in
// part, the end of the disk, ranges that are not whole sectors, and disks of
// 4,096-byte sectors. Each case counts the disk's read requests: a read that
// meets no fault makes one.
#include <gtest/gtest.h>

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

using plm::ReadPasses;
using plm::UnreadSectors;

constexpr uint64_t kReadDiskBytes = 1u << 20;

uint8_t DiskByte(uint64_t at) { return static_cast<uint8_t>(at * 7 % 233 + 5); }

// The disk of the map, with its read requests counted.
class CountedReads : public plm::Device {
public:
    explicit CountedReads(std::unique_ptr<plm::Device> disk) : m_disk(std::move(disk)) {}
    bool Seek(uint64_t offset) override { return m_disk->Seek(offset) ? Succeed() : Fail(m_disk->LastError()); }
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override {
        ++reads;
        return m_disk->Read(buffer, length, done) ? Succeed() : Fail(m_disk->LastError());
    }
    bool Write(const void*, uint32_t, uint32_t* done) override {
        *done = 0;
        return Fail(plm::kErrWriteProtect);
    }
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override {
        return Fail(plm::kErrNotSupported);
    }
    uint64_t reads = 0;

private:
    std::unique_ptr<plm::Device> m_disk;
};

class DeviceReadRange : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        image = std::make_unique<tb::SparseImage>(dir + "\\r.img", kReadDiskBytes);
        std::vector<uint8_t> bytes(kReadDiskBytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = DiskByte(i);
        image->Write(0, bytes);
    }
    void TearDown() override { plm::DiskMap::Uninstall(); }

    std::unique_ptr<CountedReads> Open(const std::string& faults, uint32_t sectorSize = 512) {
        plm::DiskMap::Uninstall();
        tb::DiskMapFile map;
        map.Disk(0, "r.img", true, sectorSize);
        if (!faults.empty()) map.Fault(0, faults);
        tst::InstallDiskMap(map.Text(), dir);
        auto disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::Read);
        return disk ? std::make_unique<CountedReads>(std::move(disk)) : nullptr;
    }

    std::string dir;
    std::unique_ptr<tb::SparseImage> image;
};

TEST_F(DeviceReadRange, PassesAndWhatAnUnreadableSectorCosts) {
    struct Case {
        const char* what;
        const char* faults;
        uint32_t sector;  // the disk's sector size, the rules' unit
        ReadPasses passes;
        UnreadSectors unread;
        uint32_t requestMax;  // 0: the default
        uint64_t offset, length;
        uint64_t requests;
        std::vector<uint64_t> unreadSectors;  // in the disk's sectors
        uint64_t through;                     // bytes = through less those of the unread sectors
        uint32_t error;
    };
    const uint64_t at = 100 * 512;
    const uint32_t crc = plm::kErrCrc;
    const Case cases[] = {
        {"whole, one request", "", 512, ReadPasses::WholeThenRest, UnreadSectors::Skipped, 0, at, 4096, 1, {}, 4096, 0},
        {"a bad sector skipped, the rest read sector by sector", "bad=103", 512, ReadPasses::WholeThenRest,
         UnreadSectors::Skipped, 0, at, 4096, 9, {103}, 4096, crc},
        {"only the failed request is read again", "bad=103", 512, ReadPasses::WholeThenRest, UnreadSectors::Skipped,
         2048, at, 4096, 6, {103}, 4096, crc},
        {"the whole range again", "bad=103", 512, ReadPasses::WholeThenAll, UnreadSectors::Skipped, 2048, at, 4096,
         9, {103}, 4096, crc},
        {"sector by sector only", "bad=103", 512, ReadPasses::Sectors, UnreadSectors::Skipped, 0, at, 4096, 8, {103},
         4096, crc},
        {"two bad sectors", "bad=101,105-106", 512, ReadPasses::WholeThenRest, UnreadSectors::Skipped, 0, at, 4096, 9,
         {101, 105, 106}, 4096, crc},
        {"large requests only: the first failure ends the read", "bad=103", 512, ReadPasses::Whole,
         UnreadSectors::EndRead, 2048, at, 4096, 1, {}, 0, crc},
        {"the read ends at the bad sector", "bad=103", 512, ReadPasses::WholeThenRest, UnreadSectors::EndRead, 0, at,
         4096, 5, {103}, 3 * 512, crc},
        {"all or nothing", "bad=103", 512, ReadPasses::WholeThenRest, UnreadSectors::FailRead, 0, at, 4096, 5, {103},
         0, crc},
        {"a request served in part is finished from where it stopped", "short=3", 512, ReadPasses::WholeThenRest,
         UnreadSectors::Skipped, 0, at, 4096, 6, {}, 4096, 0},
        {"past the disk's end", "", 512, ReadPasses::WholeThenRest, UnreadSectors::Skipped, 0, kReadDiskBytes - 2048,
         4096, 5, {2048, 2049, 2050, 2051}, 4096, plm::kErrSectorNotFound},
        {"part sectors at both ends, the bad one between", "bad=101", 512, ReadPasses::WholeThenRest,
         UnreadSectors::Skipped, 0, at + 100, 1000, 4, {101}, 1000, crc},
        {"a bad sector the range covers in part", "bad=100", 512, ReadPasses::WholeThenRest, UnreadSectors::Skipped,
         0, at + 100, 1000, 4, {100}, 1000, crc},
        {"part sectors, the read ends at the bad one", "bad=101", 512, ReadPasses::WholeThenRest,
         UnreadSectors::EndRead, 0, at + 100, 1000, 3, {101}, 412, crc},
        {"sectors of 4,096 bytes", "bad=12", 4096, ReadPasses::WholeThenRest, UnreadSectors::Skipped, 0, 10 * 4096,
         8 * 4096, 9, {12}, 8 * 4096, crc},
        {"4,096-byte sectors, a range of 512-byte pieces", "bad=11", 4096, ReadPasses::WholeThenRest,
         UnreadSectors::Skipped, 0, 10 * 4096 + 3 * 512, 4096, 3, {11}, 4096, crc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto disk = Open(c.faults, c.sector);
        ASSERT_TRUE(disk);
        plm::DeviceReadRules rules;
        rules.unit = c.sector;
        rules.passes = c.passes;
        rules.unread = c.unread;
        if (c.requestMax) rules.requestMax = c.requestMax;
        // Guard bytes after the range: nothing lands past it.
        std::vector<uint8_t> out(c.length + 64, 0xEE);
        const plm::DeviceReadReport r = plm::ReadDeviceRange(*disk, c.offset, out.data(), c.length, rules);
        EXPECT_EQ(c.requests, disk->reads);
        std::vector<uint64_t> unread;
        uint64_t lost = 0;
        for (uint64_t s : c.unreadSectors) {
            unread.push_back(s * c.sector);
            const uint64_t from = std::max(s * c.sector, c.offset);
            const uint64_t to = std::min((s + 1) * c.sector, c.offset + c.length);
            if (c.unread == UnreadSectors::Skipped && to > from) lost += to - from;
        }
        EXPECT_EQ(unread, r.unread);
        const bool failed = c.unread == UnreadSectors::FailRead && !unread.empty();
        EXPECT_EQ(failed ? 0 : c.through, r.through);
        EXPECT_EQ(failed ? 0 : c.through - lost, r.bytes);
        EXPECT_EQ(c.error, r.error);
        for (uint64_t i = 0; i < c.length; ++i) {
            bool inUnread = false;
            for (uint64_t s : unread) inUnread |= c.offset + i >= s && c.offset + i < s + c.sector;
            const bool held = !failed && i < c.through && !inUnread;
            ASSERT_EQ(held, r.Holds(i)) << "byte " << i;
            ASSERT_EQ(held ? DiskByte(c.offset + i) : 0, out[i]) << "byte " << i;
        }
        for (uint64_t i = c.length; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]) << "past the range, byte " << i;
    }
}

// Holds answers for a span: a run of entries is held only when every byte of
// it was read.
TEST_F(DeviceReadRange, HoldsASpanOnlyWhenEveryByteWasRead) {
    auto disk = Open("bad=102");
    ASSERT_TRUE(disk);
    std::vector<uint8_t> out(2048);
    const plm::DeviceReadRules rules;
    const plm::DeviceReadReport r = plm::ReadDeviceRange(*disk, 100 * 512, out.data(), out.size(), rules);
    EXPECT_EQ(1536u, r.bytes);
    EXPECT_FALSE(r.Whole());
    EXPECT_TRUE(r.Holds(0, 1024));
    EXPECT_FALSE(r.Holds(992, 64));
    EXPECT_FALSE(r.Holds(1024, 512));
    EXPECT_TRUE(r.Holds(1536, 512));
    EXPECT_FALSE(r.Holds(1536, 513));
    EXPECT_TRUE(r.Holds(2048, 0));
}

// Before a sector-by-sector pass the reader hears of the failed request and
// its error (0 for one that read less without an error), and may end the
// read there with what came before the gap.
TEST_F(DeviceReadRange, TheRetryIsAnnouncedAndCanBeDeclined) {
    struct Case {
        const char* faults;
        bool go;
        uint32_t heard;
        uint64_t requests, bytes;
    };
    const Case cases[] = {
        {"bad=203", true, plm::kErrCrc, 9, 3584},
        {"bad=203", false, plm::kErrCrc, 1, 0},
        {"short=3", true, 0, 6, 4096},
        {"short=3", false, 0, 1, 3 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + (c.go ? " go" : " stop"));
        auto disk = Open(c.faults);
        ASSERT_TRUE(disk);
        std::vector<uint32_t> heard;
        plm::DeviceReadRules rules;
        rules.beforeRetry = [&](uint32_t error) {
            heard.push_back(error);
            return c.go;
        };
        std::vector<uint8_t> out(4096);
        const plm::DeviceReadReport r = plm::ReadDeviceRange(*disk, 200 * 512, out.data(), out.size(), rules);
        EXPECT_EQ(std::vector<uint32_t>{c.heard}, heard);
        EXPECT_EQ(c.requests, disk->reads);
        EXPECT_EQ(c.bytes, r.bytes);
        EXPECT_EQ(c.go ? 4096u : c.bytes, r.through);
        EXPECT_EQ(c.go ? (c.bytes < 4096 ? uint32_t(plm::kErrCrc) : 0u) : c.heard, r.error);
    }
}

// The older form reads in large requests only, as it always did: one request
// for a range of whole sectors, nothing read again after a failure.
TEST_F(DeviceReadRange, TheShortReadFormMakesNoSectorPass) {
    auto disk = Open("bad=103");
    ASSERT_TRUE(disk);
    std::vector<uint8_t> out(4096, 0xEE);
    EXPECT_EQ(0u, plm::ReadDeviceRange(*disk, 100 * 512, out.data(), 4096, 512));
    EXPECT_EQ(1u, disk->reads);
    EXPECT_EQ(std::vector<uint8_t>(4096, 0), out);
    EXPECT_EQ(1536u, plm::ReadDeviceRange(*disk, 100 * 512, out.data(), 1536, 512, plm::ShortRead::None));
    EXPECT_EQ(2u, disk->reads);
}

} // namespace
