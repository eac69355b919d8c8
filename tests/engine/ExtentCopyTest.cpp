// The writers' piece read on a disk that records its requests: one request
// (rounded up to whole units where the buffer allows); when it does not bring
// every byte, the piece again one disk sector at a time, every sector that
// reads kept and the others zeros, counted as the bytes of the file lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/ExtentCopy.h"
#include "tests/support/RecordingDisk.h"

namespace {

TEST(ExtentCopyRequests, AFailedPieceIsReadAgainSectorBySector) {
    struct Case {
        const char* what;
        uint32_t sectorBytes;
        tst::RecordingReadFaults faults;
        std::set<uint64_t> badReads;
        uint64_t offset;
        uint32_t length, room, unit;
        uint32_t unreadable;
        std::vector<std::pair<uint32_t, uint32_t>> zeros;  // [from, to) of the piece that must read as zeros
        const char* requests;
    };
    const Case cases[] = {
        {"whole", 512, {}, {}, 4096, 2048, 2048, 512, 0, {}, "r4096+2048 "},
        {"failing request", 512, {0, true}, {}, 4096, 2048, 2048, 512, 0, {},
         "r4096+2048! r4096+512 r4608+512 r5120+512 r5632+512 "},
        {"short request", 512, {1024, false}, {}, 4096, 2048, 2048, 512, 0, {},
         "r4096+2048=1024 r4096+512 r4608+512 r5120+512 r5632+512 "},
        {"an unreadable sector", 512, {}, {10}, 4096, 2048, 2048, 512, 512, {{1024, 1536}},
         "r4096+2048! r4096+512 r4608+512 r5120+512! r5632+512 "},
        {"past the disk's end", 512, {}, {}, 15360, 2048, 2048, 512, 1024, {{1024, 2048}},
         "r15360+2048=1024 r15360+512 r15872+512 r16384+512! r16896+512! "},
        {"part of each sector moved", 512, {256, false}, {}, 4096, 1024, 1024, 512, 1024, {{0, 1024}},
         "r4096+1024=256 r4096+512=256 r4608+512=256 "},
        {"rounded up to whole units", 512, {}, {}, 4096, 1000, 1024, 512, 0, {}, "r4096+1024 "},
        {"not rounded past the buffer", 512, {}, {9}, 4096, 1000, 1000, 512, 488, {{512, 1000}},
         "r4096+1024! r4096+512 r4608+512! "},
        {"inside sectors, one unreadable", 512, {}, {9}, 4196, 1500, 2048, 512, 512, {{412, 924}},
         "r4096+2048! r4096+512 r4608+512! r5120+512 r5632+512 "},
        {"the disk's own sectors", 4096, {}, {2}, 4096, 8192, 8192, 512, 4096, {{4096, 8192}},
         "r4096+8192! r4096+4096 r8192+4096! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(16384 * c.sectorBytes / 512, c.sectorBytes);
        disk.readFaults = c.faults;
        disk.badReads = c.badReads;
        std::vector<uint8_t> out(std::max(c.room, c.length) + 16, 0xEE);
        EXPECT_EQ(c.unreadable, ReadPiece(disk, c.offset, out.data(), c.length, c.room, c.unit));
        EXPECT_EQ(c.requests, disk.log);
        for (uint32_t i = 0; i < c.length; ++i) {
            const bool zero = std::any_of(c.zeros.begin(), c.zeros.end(),
                                          [i](const auto& z) { return i >= z.first && i < z.second; });
            const uint8_t want = zero ? 0 : disk.bytes[c.offset + i];
            if (out[i] != want) {
                ADD_FAILURE() << "byte " << i << " is " << int(out[i]) << ", not " << int(want);
                break;
            }
        }
        EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(out.end() - 16, out.end()));
    }
}

} // namespace
