// The walk over a dynamic disk's database reads many sectors at a time; it
// must still see every block in order, look only at the first 512 bytes of
// each sector, and stop at the first sector it cannot read, but not before.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/LdmDatabase.h"
#include "platform/Device.h"
#include "tests/builder/LdmDisk.h"
#include "tests/disk/DiskFixture.h"

namespace {

constexpr uint64_t kStart = 100;

class LdmWalk : public dtst::DiskTest {
protected:
    // One VBLK in slot 1 of each listed database sector (its sequence number
    // is the sector's index), and a VBLK beyond byte 512 of every sector,
    // which the walk must not see.
    void Make(uint32_t ss, uint64_t sectors, const std::vector<uint64_t>& withBlock, const std::string& fault = "") {
        {
            tb::SparseImage img(Path("d0.img"), (kStart + sectors + 8) * ss, ss);
            for (uint64_t i = 0; i < sectors; ++i) {
                std::vector<uint8_t> s(ss, 0);
                if (ss > 512) {
                    std::vector<uint8_t> hidden = tb::LdmDisk::Block(0x51, {}, 9999);
                    std::copy(hidden.begin(), hidden.end(), s.begin() + 512);
                }
                for (uint64_t w : withBlock)
                    if (w == i) {
                        std::vector<uint8_t> b = tb::LdmDisk::Block(0x51, {}, static_cast<uint32_t>(i));
                        std::copy(b.begin(), b.end(), s.begin() + 128);
                    }
                img.WriteSector(kStart + i, s);
            }
        }
        tb::DiskMapFile map;
        map.Disk(0, "d0.img", false, ss);
        if (!fault.empty()) map.Fault(0, fault);
        Attach(map);
        dev = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(dev);
    }
    // The sequence numbers (bytes 4 to 7, big-endian) of the blocks visited.
    int Walk(uint32_t ss, uint64_t size, std::vector<uint32_t>& seen, uint32_t stopAt = UINT32_MAX) {
        return WalkLdmDatabase(*dev, ss, kStart, size, [&](const VblkBlock& b) {
            const uint8_t* d = b.Data();
            uint32_t n = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
            seen.push_back(n);
            return n != stopAt;
        });
    }
    std::unique_ptr<plm::Device> dev;
};

TEST_F(LdmWalk, VisitsEveryBlockInOrderAcrossReads) {
    for (uint32_t ss : {512u, 4096u}) {
        SCOPED_TRACE(ss);
        // More sectors than one read takes, and not a whole number of reads.
        const uint64_t sectors = 300;
        std::vector<uint64_t> with = {0, 1, 127, 128, 129, 255, 256, 299};
        ASSERT_NO_FATAL_FAILURE(Make(ss, sectors, with));
        std::vector<uint32_t> seen;
        EXPECT_EQ(1, Walk(ss, sectors, seen));
        EXPECT_EQ(std::vector<uint32_t>(with.begin(), with.end()), seen);
        dev.reset();
    }
}

TEST_F(LdmWalk, StopsAtTheFirstUnreadableSectorOnly) {
    std::vector<uint64_t> with = {3, 50, 200};
    // A bad sector inside the first read: the blocks before it are still seen.
    ASSERT_NO_FATAL_FAILURE(Make(512, 300, with, "bad=" + std::to_string(kStart + 60) + "-" + std::to_string(kStart + 60)));
    std::vector<uint32_t> seen;
    EXPECT_EQ(0, Walk(512, 300, seen));
    EXPECT_EQ((std::vector<uint32_t>{3, 50}), seen);
    // A visit that ends before the bad sector ends the walk as done.
    seen.clear();
    EXPECT_EQ(1, Walk(512, 300, seen, 50));
    EXPECT_EQ((std::vector<uint32_t>{3, 50}), seen);
    // An empty database is walked without a read.
    seen.clear();
    EXPECT_EQ(1, Walk(512, 0, seen));
    EXPECT_TRUE(seen.empty());
}

} // namespace
