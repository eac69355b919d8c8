#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "carver/zip/ZipRecords.h"
#include "platform/Crc32.h"

using zipfind::DataCrc;

// Stored entries starting at different places, fed as the deep scan feeds
// them: pieces whose CRC-32 is worked out once and combined into each entry
// whose data they continue, and pieces a search feeds up to a signature.
// After every piece each entry tells the CRC of its data up to any of the
// last 32 bytes (where a descriptor may stand), and nothing before them.
TEST(ZipDataCrc, SharedPiecesCombineAndStepBackToAnyRecentEnd) {
    std::mt19937 random(83);
    std::vector<uint8_t> bytes(3 << 20);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // Zeros too: free space inside a stored entry.
    std::fill(bytes.begin() + (1 << 20), bytes.begin() + (1 << 20) + 70000, 0);
    const uint64_t starts[] = {0, 5, 1000, 40000};
    std::vector<DataCrc> entries;
    // zlib's CRC of each entry's data up to a point at most 32 bytes back.
    struct Known {
        uint64_t to;
        uint32_t crc;
    };
    std::vector<Known> known;
    for (uint64_t s : starts) {
        entries.emplace_back(s);
        known.push_back({s, 0});
    }
    const size_t pieceSizes[] = {0, 1, 2, 31, 32, 33, 64, 100, 4096, 262144, 300001};
    uint64_t pos = 0;
    for (size_t k = 0; pos < bytes.size(); ++k) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(pieceSizes[(k * 7 + random() % 3) % 11],
                                                                 bytes.size() - pos));
        const uint8_t* p = bytes.data() + pos;
        const uint32_t shared = plm::Crc32(p, n);
        for (size_t e = 0; e < entries.size(); ++e) {
            if (pos + n <= starts[e]) continue;
            if (pos < starts[e]) {
                entries[e].Feed(starts[e], bytes.data() + starts[e], static_cast<size_t>(pos + n - starts[e]));
            } else if (k % 2) {
                entries[e].Feed(pos, p, n, shared);
            } else {
                entries[e].Feed(pos, p, n);
            }
        }
        pos += n;
        for (size_t e = 0; e < entries.size(); ++e) {
            if (pos <= starts[e]) continue;
            const uint64_t fed = pos - starts[e];
            Known& z = known[e];
            const uint64_t base = std::max(starts[e], pos >= 32 ? pos - 32 : 0);
            z.crc = static_cast<uint32_t>(crc32(z.crc, bytes.data() + z.to, static_cast<uInt>(base - z.to)));
            z.to = base;
            uint32_t crc = 0;
            for (uint64_t back = 0; back <= std::min<uint64_t>(32, fed); ++back) {
                const uint64_t end = pos - back;
                ASSERT_TRUE(entries[e].Of(end, crc)) << "entry " << e << ", end " << end;
                ASSERT_EQ(static_cast<uint32_t>(crc32(z.crc, bytes.data() + z.to, static_cast<uInt>(end - z.to))), crc)
                    << "entry " << e << ", end " << end;
            }
            if (fed > 32) {
                EXPECT_FALSE(entries[e].Of(pos - 33, crc)) << "entry " << e;
            }
            EXPECT_FALSE(entries[e].Of(pos + 1, crc)) << "entry " << e;
        }
    }
    // Bytes that do not follow those fed (a gap the scan passed) leave the
    // CRC unknown from there on.
    DataCrc gapped(0);
    gapped.Feed(0, bytes.data(), 100);
    gapped.Feed(101, bytes.data() + 101, 100);
    uint32_t crc = 0;
    EXPECT_FALSE(gapped.Of(100, crc));
    EXPECT_FALSE(gapped.Of(201, crc));
}
