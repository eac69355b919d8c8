// The walk over a dynamic disk's database reads many sectors at a time; it
// must still see every block in order, look only at the first 512 bytes of
// each sector, and stop at the first sector it cannot read, but not before.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/LdmDatabase.h"
#include "platform/Device.h"
#include "tests/builder/LdmDisk.h"
#include "tests/disk/DiskFixture.h"
#include "tests/support/RecordingDisk.h"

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

// The requests of a walk, in order, by what the disk does to them: the
// database's sectors in one request; when it does not bring them all, the
// sectors one at a time from the first, the walk ending at the first that
// does not read (after visiting the blocks before it).
TEST(LdmWalkRequests, ARunThatDoesNotReadWholeIsReadSectorBySector) {
    struct Case {
        const char* what;
        tst::RecordingReadFaults faults;
        std::set<uint64_t> badReads;
        uint64_t start, size;
        uint32_t stopAt;
        int result;
        std::vector<uint32_t> seen;
        const char* requests;
    };
    const Case cases[] = {
        {"whole", {}, {}, 4, 6, UINT32_MAX, 1, {0, 1, 2, 3, 4, 5}, "r2048+3072 "},
        {"failing request", {0, true}, {}, 4, 3, UINT32_MAX, 1, {0, 1, 2}, "r2048+1536! r2048+512 r2560+512 r3072+512 "},
        {"short request", {1024, false}, {}, 4, 3, UINT32_MAX, 1, {0, 1, 2},
         "r2048+1536=1024 r2048+512 r2560+512 r3072+512 "},
        {"an unreadable sector", {}, {6}, 4, 6, UINT32_MAX, 0, {0, 1}, "r2048+3072! r2048+512 r2560+512 r3072+512! "},
        {"past the disk's end", {}, {}, 29, 4, UINT32_MAX, 0, {0, 1, 2},
         "r14848+2048=1536 r14848+512 r15360+512 r15872+512 r16384+512! "},
        {"a visit that ends the walk", {}, {}, 4, 6, 1, 1, {0, 1}, "r2048+3072 "},
        {"one sector", {}, {}, 4, 1, UINT32_MAX, 1, {0}, "r2048+512 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512);
        disk.readFaults = c.faults;
        disk.badReads = c.badReads;
        // One VBLK in slot 1 of every sector, its sequence number the sector's index in the database.
        for (uint64_t i = 0; c.start + i < 32; ++i) {
            const std::vector<uint8_t> b = tb::LdmDisk::Block(0x51, {}, static_cast<uint32_t>(i));
            std::copy(b.begin(), b.end(), disk.bytes.begin() + long((c.start + i) * 512 + 128));
        }
        std::vector<uint32_t> seen;
        EXPECT_EQ(c.result, WalkLdmDatabase(disk, 512, c.start, c.size, [&](const VblkBlock& b) {
                      const uint8_t* d = b.Data();
                      const uint32_t n = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
                      seen.push_back(n);
                      return n != c.stopAt;
                  }));
        EXPECT_EQ(c.seen, seen);
        EXPECT_EQ(c.requests, disk.log);
    }
}

} // namespace
