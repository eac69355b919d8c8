// The one device write on image-backed disks with the disk map's write
// faults: a whole request, a failing one retried per sector (all of the range,
// or only what it did not move), a stuck sector that no retry gets past, a
// request served in part, the end of the disk, and the partial sectors at
// the ends of a range that is not whole sectors.
#include <gtest/gtest.h>

#include <algorithm>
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

using plm::PartialSectors;
using plm::WritePasses;

constexpr uint64_t kRangeDiskSectors = 2048;

uint8_t OldByte(uint64_t at) { return static_cast<uint8_t>(at * 11 % 239 + 1); }

class DeviceWriteRange : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { plm::DiskMap::Uninstall(); }

    // A fresh disk whose every byte holds OldByte, with the faults given.
    std::unique_ptr<plm::Device> Open(const std::string& faults) {
        image = std::make_unique<tb::SparseImage>(dir + "\\w.img", kRangeDiskSectors * 512);
        std::vector<uint8_t> old(kRangeDiskSectors * 512);
        for (size_t i = 0; i < old.size(); ++i) old[i] = OldByte(i);
        image->Write(0, old);
        tb::DiskMapFile map;
        map.Disk(0, "w.img");
        if (!faults.empty()) map.Fault(0, faults);
        tst::InstallDiskMap(map.Text(), dir);
        return plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
    }
    uint64_t Writes() const { return plm::DiskMap::Active()->WriteRequests(0); }

    std::string dir;
    std::unique_ptr<tb::SparseImage> image;
};

TEST_F(DeviceWriteRange, RetryAndShortTransferRules) {
    struct Case {
        const char* what;
        const char* faults;
        WritePasses passes;
        PartialSectors partial;
        uint64_t offset, length;
        bool ok;
        uint32_t error;
        uint64_t requests;
        uint64_t written;  // bytes from `offset` on that hold the new data
    };
    const uint64_t at = 100 * 512;
    const Case cases[] = {
        {"whole, one request", "", WritePasses::WholeThenAll, PartialSectors::Refused, at, 4096, true, 0, 1, 4096},
        {"failing request, the range again per sector", "writefail=1", WritePasses::WholeThenAll,
         PartialSectors::Refused, at, 4096, true, 0, 9, 4096},
        {"failing request, its rest per sector", "writefail=1", WritePasses::WholeThenRest, PartialSectors::Refused,
         at, 4096, true, 0, 9, 4096},
        {"a stuck sector no retry gets past", "writestuck=1", WritePasses::WholeThenAll, PartialSectors::Refused, at,
         4096, false, plm::kErrWriteFault, 2, 0},
        {"a sector that refuses writes", "writebad=103", WritePasses::WholeThenAll, PartialSectors::Refused, at, 4096,
         false, plm::kErrWriteFault, 5, 3 * 512},
        {"short transfer continued from where it stopped", "short=3", WritePasses::WholeThenRest,
         PartialSectors::Refused, at, 4096, true, 0, 6, 4096},
        {"short transfer repeated from the start", "short=3", WritePasses::WholeThenAll, PartialSectors::Refused, at,
         4096, true, 0, 9, 4096},
        {"sector by sector only", "short=3", WritePasses::Sectors, PartialSectors::Refused, at, 4096, true, 0, 8, 4096},
        {"past the disk's end", "", WritePasses::WholeThenRest, PartialSectors::Refused, 2044 * 512, 4096, false,
         plm::kErrSectorNotFound, 2, 2048},
        {"partial sectors merged at both ends", "", WritePasses::WholeThenAll, PartialSectors::Merged, at + 100, 1000,
         true, 0, 3, 1000},
        {"partial sectors merged, per sector after a failure", "writefail=2", WritePasses::WholeThenAll,
         PartialSectors::Merged, at + 100, 1000, true, 0, 5, 1000},
        {"last sector zero-padded", "", WritePasses::WholeThenAll, PartialSectors::ZeroPadded, at, 700, true, 0, 2,
         700},
        {"zero padding needs a range that starts on a sector", "", WritePasses::WholeThenAll,
         PartialSectors::ZeroPadded, at + 100, 700, false, plm::kErrInvalidParameter, 0, 0},
        {"no whole number of sectors, sector by sector", "", WritePasses::Sectors, PartialSectors::Refused, at, 700,
         false, plm::kErrInvalidParameter, 0, 0},
    };
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC0 ^ (i % 61));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto disk = Open(c.faults);
        ASSERT_TRUE(disk);
        plm::DeviceWriteRules rules;
        rules.passes = c.passes;
        rules.partial = c.partial;
        uint32_t error = 12345;
        EXPECT_EQ(c.ok, plm::WriteDeviceRange(*disk, c.offset, data.data(), c.length, rules, &error));
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.requests, Writes());
        const uint64_t end = c.offset + c.length;
        // The rest of every sector the range touches: as it was, or zeros
        // past a padded end.
        const uint64_t diskEnd = kRangeDiskSectors * 512;
        const uint64_t from = c.offset / 512 * 512, to = std::min((end + 511) / 512 * 512, diskEnd);
        const uint64_t checkEnd = std::min(to + 512, diskEnd);
        const std::vector<uint8_t> now = image->Read(from, static_cast<size_t>(checkEnd - from));
        for (uint64_t i = from; i < checkEnd; ++i) {
            uint8_t want = OldByte(i);
            if (i >= c.offset && i < c.offset + c.written) want = data[i - c.offset];
            else if (c.ok && c.partial == PartialSectors::ZeroPadded && i >= end && i < to) want = 0;
            ASSERT_EQ(want, now[i - from]) << "byte " << i;
        }
        EXPECT_EQ(OldByte(from - 1), image->Read(from - 1, 1)[0]);
    }
}

// Before a sector-by-sector pass the writer hears of the failed request and
// its error, and may give the write up there; with the disk's error kept.
TEST_F(DeviceWriteRange, TheRetryIsAnnouncedAndCanBeDeclined) {
    const std::vector<uint8_t> data(2048, 0x3C);
    for (const bool go : {true, false}) {
        SCOPED_TRACE(go);
        auto disk = Open("writefail=1");
        ASSERT_TRUE(disk);
        std::vector<uint32_t> heard;
        plm::DeviceWriteRules rules;
        rules.beforeRetry = [&](uint32_t error) {
            heard.push_back(error);
            return go;
        };
        uint32_t error = 12345;
        EXPECT_EQ(go, plm::WriteDeviceRange(*disk, 200 * 512, data.data(), data.size(), rules, &error));
        EXPECT_EQ(std::vector<uint32_t>{plm::kErrWriteFault}, heard);
        EXPECT_EQ(go ? 0u : uint32_t(plm::kErrWriteFault), error);
        EXPECT_EQ(go ? 5u : 1u, Writes());
    }
}

} // namespace
