#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "carver/ScanCrcs.h"
#include "tests/builder/CarvedFiles.h"

// The scan's bytes summed by pieces as it reads them in blocks that start
// anywhere, past a stretch it skipped and one that did not read: the CRC-32
// of any stretch, taken from the runs of pieces read whole and the rest of
// its bytes, is the stretch's own, and no piece that lacks a byte is summed.
TEST(ScanCrcs, AStretchsCrcIsItsBytesWhereverItsPiecesCame) {
    constexpr uint64_t kBase = 10'000'123;  // device offset of bytes[0]: the pieces do not start there
    const std::vector<uint8_t> bytes = tb::Filler(3 << 20, 8);
    ScanCrcs sums;
    // Blocks of odd sizes; one fed twice over; 70000 bytes skipped, then
    // what the scan read of a block up to a sector that did not read.
    const struct {
        uint64_t from, to;
    } reads[] = {{0, 409600}, {409600, 900001}, {500000, 1000000}, {1070000, 1500000}, {1500000, 3 << 20}};
    for (const auto& r : reads) sums.Add(kBase + r.from, bytes.data() + r.from, r.to - r.from);
    const auto crcOf = [&](uint64_t from, uint64_t to) {
        return static_cast<uint32_t>(crc32(0, bytes.data() + from, static_cast<uInt>(to - from)));
    };
    for (const auto& [from, to] : std::vector<std::pair<uint64_t, uint64_t>>{
             {0, 3 << 20}, {1, 409600}, {12345, 1000000}, {999999, 1070001}, {1069000, 2000000}, {4096, 8192}}) {
        SCOPED_TRACE(testing::Message() << from << "-" << to);
        uint32_t crc = 0;
        uint64_t summed = 0;
        for (uint64_t at = from; at < to;) {
            uint32_t run = 0;
            const uint64_t end = sums.Run(kBase + at, kBase + to, &run) - kBase;
            if (end > at) {
                // No piece with a byte the scan did not read is summed.
                EXPECT_TRUE(end <= 1000000 || at >= 1070000) << at << "-" << end;
                crc = static_cast<uint32_t>(crc32_combine(crc, run, static_cast<z_off_t>(end - at)));
                summed += end - at;
                at = end;
                continue;
            }
            const uint64_t next = sums.NextRun(kBase + at, kBase + to) - kBase;
            ASSERT_GT(next, at);
            crc = static_cast<uint32_t>(crc32_combine(crc, crcOf(at, next), static_cast<z_off_t>(next - at)));
            at = next;
        }
        EXPECT_EQ(crcOf(from, to), crc);
        // Only the ragged ends, and the pieces around what did not come, are read.
        if (to - from > 3 * ScanCrcs::kPieceBytes && (to <= 1000000 || from >= 1070000)) {
            EXPECT_GE(summed, to - from - 2 * ScanCrcs::kPieceBytes);
        }
    }
}
