// The two readings of mapping pairs side by side: the scans' runs
// (`DecodeNtfsRunlist`, which keeps what it can of damaged pairs) and the
// engine's runlist (`ntfs_decompress_mapping_pairs`, which refuses what it
// could not write through), each on the same attribute record, with every
// result recorded in one table: runs, how the list ended and the field bytes
// counted for the scans; the elements, or the refusal, its error and its log
// line for the engine. The two differ only where the table says so.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsMappingPairs.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"
#include "tests/builder/SparseImage.h"

namespace {

using TwinElements = std::vector<runlist_element>;

constexpr uint64_t kTwinPairsAt = 0x40;
constexpr uint64_t kTwinCluster = 4096;
constexpr int64_t kTwinMax = INT64_MAX;
constexpr uint64_t kTwinTop = 0x8000000000000000ull;

// A non-resident $DATA record of exactly the header and `pairs` (nothing
// after them, so a pair cut short meets the attribute's end).
std::vector<uint8_t> TwinExtent(const std::vector<uint8_t>& pairs, int64_t lowest, int64_t highest,
                                uint64_t allocatedClusters) {
    std::vector<uint8_t> a(kTwinPairsAt + pairs.size(), 0);
    tb::PutU32(a, 0, 0x80);
    tb::PutU32(a, 4, static_cast<uint32_t>(a.size()));
    a[8] = 1;
    tb::PutU64(a, 0x10, static_cast<uint64_t>(lowest));
    tb::PutU64(a, 0x18, static_cast<uint64_t>(highest));
    tb::PutU16(a, 0x20, static_cast<uint16_t>(kTwinPairsAt));
    tb::PutU64(a, 0x28, allocatedClusters * kTwinCluster);
    tb::PutBytes(a, kTwinPairsAt, pairs.data(), pairs.size());
    return a;
}

// A small volume: 256 clusters of 4 KiB.
ntfs_volume TwinVolume() {
    ntfs_volume v{};
    v.clusterSize = kTwinCluster;
    v.clusterSizeBits = 12;
    v.clusterCount = 256;
    return v;
}

// The first `count` elements, whatever their lengths (a run of 0 clusters
// would otherwise pass for the terminator).
void ExpectTwinElements(const runlist_element* rl, const TwinElements& want) {
    ASSERT_NE(nullptr, rl);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].vcn, rl[i].vcn) << "element " << i;
        EXPECT_EQ(want[i].lcn, rl[i].lcn) << "element " << i;
        EXPECT_EQ(want[i].length, rl[i].length) << "element " << i;
    }
}

struct TwinCase {
    const char* what;
    std::vector<uint8_t> pairs;
    // The scans' reading.
    std::vector<NtfsRun> runs;
    NtfsRunlistEnd end;
    uint64_t fieldBytes;
    // The engine's, on an extent from `lowest` to `highest` of `allocated`
    // clusters: the elements, or none when it refuses the pairs (with -24
    // and the line `logged`).
    int64_t lowest, highest;
    uint64_t allocated;
    TwinElements elements;
    const char* logged = "";
};

const char kTwinBadLcn[] = "Invalid LCN < -1 in mapping pairs array.\n";
const char kTwinCorrupt[] = "Corrupt mapping pairs array in non-resident attribute.\n";

const TwinCase kTwinCases[] = {
    // Both read these alike.
    {"two runs, the second 16 clusters back", {0x21, 0x10, 0x00, 0x10, 0x11, 0x08, 0xF0, 0x00},
     {{0x1000, 16, false}, {0xFF0, 8, false}}, NtfsRunlistEnd::End, 5,
     0, 23, 24, {{0, 0x1000, 16}, {16, 0xFF0, 8}, {24, LCN_ENOENT, 0}}},
    {"a sparse first run", {0x01, 0x08, 0x11, 0x04, 0x64, 0x00},
     {{0, 8, true}, {100, 4, false}}, NtfsRunlistEnd::End, 3,
     0, 11, 12, {{0, LCN_HOLE, 8}, {8, 100, 4}, {12, LCN_ENOENT, 0}}},
    {"a sparse run between two keeps the base", {0x11, 0x04, 0x64, 0x01, 0x08, 0x11, 0x02, 0x32, 0x00},
     {{100, 4, false}, {0, 8, true}, {150, 2, false}}, NtfsRunlistEnd::End, 5,
     0, 13, 14, {{0, 100, 4}, {4, LCN_HOLE, 8}, {12, 150, 2}, {14, LCN_ENOENT, 0}}},
    {"no runs", {0x00}, {}, NtfsRunlistEnd::End, 0,
     0, 0, 1, {{0, LCN_ENOENT, 0}}},
    {"an eight-byte negative offset", {0x21, 0x01, 0x00, 0x40, 0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
     {{0x4000, 1, false}, {0x3FFF, 1, false}}, NtfsRunlistEnd::End, 12,
     0, 1, 2, {{0, 0x4000, 1}, {1, 0x3FFF, 1}, {2, LCN_ENOENT, 0}}},
    {"a three-byte negative offset", {0x41, 0x01, 0x00, 0x00, 0x90, 0x00, 0x31, 0x02, 0x00, 0x00, 0x80, 0x00},
     {{0x900000, 1, false}, {0x900000 - 0x800000, 2, false}}, NtfsRunlistEnd::End, 9,
     0, 2, 3, {{0, 0x900000, 1}, {1, 0x100000, 2}, {3, LCN_ENOENT, 0}}},
    {"a run past the end of the volume", {0x41, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00},
     {{0x40000000, 1, false}}, NtfsRunlistEnd::End, 5,
     0, 0, 1, {{0, 0x40000000, 1}, {1, LCN_ENOENT, 0}}},
    {"a run that ends at the largest VCN", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
     {{0, uint64_t(kTwinMax), true}}, NtfsRunlistEnd::End, 8,
     0, 0, 1, {{0, LCN_HOLE, kTwinMax}, {kTwinMax, LCN_ENOENT, 0}}},
    {"a later extent", {0x21, 0x10, 0x00, 0x20, 0x00},
     {{0x2000, 16, false}}, NtfsRunlistEnd::End, 3,
     0x100, 0x10F, 0, {{0, LCN_NOT_MAPPED, 0x100}, {0x100, 0x2000, 0x10}, {0x110, LCN_NOT_MAPPED, 0}}},
    {"the first of several extents", {0x21, 0x18, 0x34, 0x56, 0x00},
     {{0x5634, 0x18, false}}, NtfsRunlistEnd::End, 3,
     0, 0x17, 0x40, {{0, 0x5634, 0x18}, {0x18, LCN_NOT_MAPPED, 0x28}, {0x40, LCN_ENOENT, 0}}},
    // An LCN of -1 is taken as it comes: the engine's element reads as a hole.
    {"an LCN of -1", {0x11, 0x08, 0xFF, 0x00},
     {{~uint64_t(0), 8, false}}, NtfsRunlistEnd::End, 2,
     0, 7, 8, {{0, -1, 8}, {8, LCN_ENOENT, 0}}},

    // The scans keep what they can; the engine refuses.
    // A run of 0 clusters: in the engine's runlist it would end the list early
    // and hide the runs after it from the tools, which would take their
    // clusters for free.
    {"a run of zero clusters", {0x11, 0x00, 0x20, 0x11, 0x04, 0x10, 0x00},
     {{0x20, 0, false}, {0x30, 4, false}}, NtfsRunlistEnd::End, 4, 0, 3, 4, {}},
    {"a header with no length bytes", {0x11, 0x04, 0x10, 0x20, 0x00, 0x10, 0x00},
     {{0x10, 4, false}}, NtfsRunlistEnd::End, 2, 0, 0, 1, {}},
    {"a header alone with no length bytes", {0x11, 0x04, 0x10, 0x10},
     {{0x10, 4, false}}, NtfsRunlistEnd::End, 2, 0, 0, 1, {}},
    {"a length field of nine bytes", {0x11, 0x04, 0x10, 0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00},
     {{0x10, 4, false}}, NtfsRunlistEnd::End, 2, 0, 0, 1, {}},
    {"an offset field of nine bytes", {0x11, 0x04, 0x10, 0x91, 0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00},
     {{0x10, 4, false}}, NtfsRunlistEnd::End, 2, 0, 0, 1, {}},
    {"0xCC after the first run", {0x11, 0x05, 0x20, 0xCC, 0x11, 0x05, 0x20, 0x00},
     {{0x20, 5, false}}, NtfsRunlistEnd::End, 2, 0, 0, 1, {}},
    {"a one-byte length with its top bit set", {0x11, 0xF0, 0x10, 0x00},
     {{0x10, 0xF0, false}}, NtfsRunlistEnd::End, 2, 0, 0, 1, {}},
    {"an eight-byte length with its top bit set", {0x08, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00},
     {{0, kTwinTop, true}}, NtfsRunlistEnd::End, 8, 0, 0, 1, {}},
    {"runs past the largest VCN", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x01, 0x00},
     {{0, uint64_t(kTwinMax), true}, {0, 1, true}}, NtfsRunlistEnd::End, 9, 0, 0, 1, {}},
    {"a later extent's run past the largest VCN", {0x08, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
     {{0, uint64_t(kTwinMax) - 15, true}}, NtfsRunlistEnd::End, 8, 0x10, 0, 0, {}},
    {"an LCN past 2^63", {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x01, 0x01, 0x00},
     {{uint64_t(kTwinMax), 1, false}, {kTwinTop, 1, false}}, NtfsRunlistEnd::End, 11, 0, 0, 1, {}, kTwinBadLcn},
    {"an LCN below -1", {0x11, 0x08, 0x10, 0x11, 0x08, 0xEE, 0x00},
     {{0x10, 8, false}, {~uint64_t(0) - 1, 8, false}}, NtfsRunlistEnd::End, 4, 0, 0, 1, {}, kTwinBadLcn},
    // Refused whole by the engine, for the extent's VCNs rather than the pairs.
    {"runs beyond the extent's highest VCN", {0x11, 0x08, 0x10, 0x00},
     {{0x10, 8, false}}, NtfsRunlistEnd::End, 2, 0, 3, 8, {}, kTwinCorrupt},

    // Damaged for both.
    {"an offset cut off by the end of the attribute", {0x11, 0x05, 0x20, 0x32, 0x01, 0x00, 0x10},
     {{0x20, 5, false}}, NtfsRunlistEnd::Damaged, 2, 0, 0, 1, {}},
    {"a length cut off by the end of the attribute", {0x11, 0x05, 0x20, 0x14, 0x01, 0x00},
     {{0x20, 5, false}}, NtfsRunlistEnd::Damaged, 2, 0, 0, 1, {}},
    {"no end byte", {0x11, 0x05, 0x20}, {{0x20, 5, false}}, NtfsRunlistEnd::Damaged, 2, 0, 0, 1, {}},
    {"no pairs at all", {}, {}, NtfsRunlistEnd::Damaged, 0, 0, 0, 1, {}},
};

TEST(NtfsRunlistTwins, ScansAndEngineReadTheSamePairs) {
    ntfs_volume v = TwinVolume();
    for (const TwinCase& c : kTwinCases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> a = TwinExtent(c.pairs, c.lowest, c.highest, c.allocated);

        std::vector<NtfsRun> runs;
        uint64_t fieldBytes = 0;
        EXPECT_EQ(c.end, DecodeNtfsRunlist(plm::ByteView(a.data(), a.size()), kTwinPairsAt, runs, &fieldBytes));
        EXPECT_EQ(c.fieldBytes, fieldBytes);
        ASSERT_EQ(c.runs.size(), runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(c.runs[i].start, runs[i].start) << "run " << i;
            EXPECT_EQ(c.runs[i].length, runs[i].length) << "run " << i;
            EXPECT_EQ(c.runs[i].sparse, runs[i].sparse) << "run " << i;
        }

        const size_t logAt = g_strEngineLog.Length();
        g_ntfs_errno = 0;
        runlist_element* rl = ntfs_decompress_mapping_pairs(&v, a.data(), nullptr);
        if (c.elements.empty()) {
            EXPECT_EQ(nullptr, rl);
            EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
        } else {
            ExpectTwinElements(rl, c.elements);
            // A runlist array is whole 4,096-byte blocks.
            if (rl) {
                EXPECT_EQ(4096u, _msize(rl));
            }
        }
        const std::string logged = *c.logged ? std::string(c.logged) + "\r\n" : "";
        EXPECT_EQ(logged, g_strEngineLog.Get().substr(logAt));
        std::free(rl);
    }
}

// Pairs said to start past the attribute's end: nothing for the scans, and
// the engine refuses the attribute.
TEST(NtfsRunlistTwins, PairsOutsideTheAttribute) {
    ntfs_volume v = TwinVolume();
    for (uint16_t at : {uint16_t(kTwinPairsAt + 1), uint16_t(kTwinPairsAt + 2)}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> a = TwinExtent({0x00}, 0, 0, 1);
        tb::PutU16(a, 0x20, at);
        std::vector<NtfsRun> runs;
        EXPECT_EQ(NtfsRunlistEnd::Damaged, DecodeNtfsRunlist(plm::ByteView(a.data(), a.size()), at, runs));
        EXPECT_TRUE(runs.empty());
        const size_t logAt = g_strEngineLog.Length();
        g_ntfs_errno = 0;
        EXPECT_EQ(nullptr, ntfs_decompress_mapping_pairs(&v, a.data(), nullptr));
        EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
        const std::string logged = at > a.size() ? "Corrupt attribute.\n\r\n" : "";
        EXPECT_EQ(logged, g_strEngineLog.Get().substr(logAt));
    }
}

// Many runs: the engine's array grows a block at a time, keeping room for
// two more elements, and the scans take every run.
TEST(NtfsRunlistTwins, ManyRunsGrowTheArrayByBlocks) {
    ntfs_volume v = TwinVolume();
    for (int count : {167, 168, 169, 340, 341, 342}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> pairs;
        for (int i = 0; i < count; ++i) {
            // Alternately a run 2 clusters on and a hole.
            if (i % 2) {
                pairs.insert(pairs.end(), {0x01, 0x01});
            } else {
                pairs.insert(pairs.end(), {0x11, 0x01, 0x02});
            }
        }
        pairs.push_back(0x00);
        const std::vector<uint8_t> a = TwinExtent(pairs, 0, count - 1, uint64_t(count));
        std::vector<NtfsRun> runs;
        EXPECT_EQ(NtfsRunlistEnd::End, DecodeNtfsRunlist(plm::ByteView(a.data(), a.size()), kTwinPairsAt, runs));
        ASSERT_EQ(size_t(count), runs.size());
        runlist_element* rl = ntfs_decompress_mapping_pairs(&v, a.data(), nullptr);
        ASSERT_NE(nullptr, rl);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(i, rl[i].vcn);
            EXPECT_EQ(1, rl[i].length);
            EXPECT_EQ(i % 2 ? LCN_HOLE : 2 * (i / 2 + 1), rl[i].lcn) << "element " << i;
            EXPECT_EQ(runs[size_t(i)].sparse, i % 2 == 1);
            if (i % 2 == 0) {
                EXPECT_EQ(uint64_t(rl[i].lcn), runs[size_t(i)].start);
            }
        }
        EXPECT_EQ(LCN_ENOENT, rl[count].lcn);
        EXPECT_EQ(count, rl[count].vcn);
        EXPECT_EQ(0, rl[count].length);
        // Room for the runs and two more, in whole blocks.
        const size_t want = ((size_t(count) + 2) * sizeof(runlist_element) + 4095) / 4096 * 4096;
        EXPECT_EQ(want, _msize(rl));
        std::free(rl);
    }
}

// Extents merged into an earlier runlist (the engine alone merges).
TEST(NtfsRunlistTwins, ExtentsMergedIntoAnEarlierList) {
    ntfs_volume v = TwinVolume();
    const auto first = TwinExtent({0x21, 0x18, 0x34, 0x56, 0x00}, 0, 0x17, 0x40);
    struct Case {
        const char* what;
        std::vector<uint8_t> second;
        int64_t lowest, highest;
        TwinElements want;  // empty: refused, with `error` and `logged`, the earlier list unchanged
        int32_t error;
        const char* logged;
    };
    const Case cases[] = {
        {"the rest of the runs", {0x11, 0x28, 0x40, 0x00}, 0x18, 0x3F,
         {{0, 0x5634, 0x18}, {0x18, 0x40, 0x28}, {0x40, LCN_ENOENT, 0}}, 0, ""},
        {"a hole for the rest", {0x01, 0x28, 0x00}, 0x18, 0x3F,
         {{0, 0x5634, 0x18}, {0x18, LCN_HOLE, 0x28}, {0x40, LCN_ENOENT, 0}}, 0, ""},
        {"part of the rest", {0x11, 0x08, 0x40, 0x00}, 0x18, 0x1F,
         {{0, 0x5634, 0x18}, {0x18, 0x40, 0x08}, {0x20, LCN_NOT_MAPPED, 0x20}, {0x40, LCN_ENOENT, 0}}, 0, ""},
        {"a run that joins the earlier one", {0x21, 0x28, 0x4C, 0x56, 0x00}, 0x18, 0x3F,
         {{0, 0x5634, 0x40}, {0x40, LCN_ENOENT, 0}}, 0, ""},
        {"the same runs again", {0x21, 0x18, 0x34, 0x56, 0x00}, 0, 0x17, {}, kNtfsErrRange,
         "Run lists overlap. Cannot merge!\n"},
        {"damaged pairs", {0x11, 0x28, 0x40, 0x20, 0x00}, 0x18, 0x3F, {}, kNtfsErrIo, ""},
        {"an LCN below -1", {0x11, 0x28, 0xF0, 0x00}, 0x18, 0x3F, {}, kNtfsErrIo, kTwinBadLcn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runlist_element* old = ntfs_decompress_mapping_pairs(&v, first.data(), nullptr);
        ASSERT_NE(nullptr, old);
        const TwinElements before = {old[0], old[1], old[2]};
        const auto second = TwinExtent(c.second, c.lowest, c.highest, 0x40);
        const size_t logAt = g_strEngineLog.Length();
        g_ntfs_errno = 0;
        runlist_element* rl = ntfs_decompress_mapping_pairs(&v, second.data(), old);
        const std::string logged = *c.logged ? std::string(c.logged) + "\r\n" : "";
        EXPECT_EQ(logged, g_strEngineLog.Get().substr(logAt));
        if (c.want.empty()) {
            EXPECT_EQ(nullptr, rl);
            EXPECT_EQ(c.error, g_ntfs_errno);
            ExpectTwinElements(old, before);
            std::free(old);
        } else {
            ExpectTwinElements(rl, c.want);
            std::free(rl);
        }
    }
}

} // namespace
