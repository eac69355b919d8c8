// Encoding runlists as mapping pairs (checked against the engine's own
// decoder), cutting runlists, and the runlist questions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "tests/ntfs/NtfsAttributeRecord.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Runs = std::vector<runlist_element>;

// A runlist in a heap block of whole 4,096-byte blocks, as the engine keeps them.
runlist_element* Heap(const Runs& runs) {
    // The block is freed with std::free in each test, so it has to come from malloc; only the
    // given runs are copied, and they must fit in the 4,096 bytes.
    auto* rl = static_cast<runlist_element*>(std::malloc(4096));
    std::memcpy(rl, runs.data(), runs.size() * sizeof(runlist_element));
    return rl;
}

// Only the version and cluster fields are set; the major version decides how a hole is encoded
// (3.x against earlier), and every other field stays zero.
ntfs_volume VersionVolume(uint8_t major) {
    ntfs_volume v{};
    v.majorVersion = major;
    v.minorVersion = 1;
    v.clusterSize = 4096;
    v.clusterSizeBits = 12;
    return v;
}

// The buffer starts as 0xEE, so any byte the builder did not write still reads 0xEE afterwards.
Bytes Build(const ntfs_volume& v, const Runs& runs, int64_t startVcn, int size, int* result, int64_t* stop) {
    Bytes out(static_cast<size_t>(size), 0xEE);
    *result = ntfs_mapping_pairs_build(&v, out.data(), size, runs.data(), startVcn, stop);
    return out;
}

// The count is the fewest bytes that hold the value as signed little-endian: 128 needs 2 because a
// lone 0x80 reads back as -128, while -128 fits in one.
TEST(NtfsMappingPairsWrite, SignificantBytes) {
    const struct {
        int64_t value;
        int bytes;
    } cases[] = {{0, 1},    {127, 1},    {128, 2},    {255, 2},       {-1, 1},        {-128, 1},
                 {-129, 2}, {0x8000, 3}, {0x7FFF, 2}, {INT64_MAX, 8}, {INT64_MIN, 8}, {0x800000, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes, ntfs_get_nr_significant_bytes(c.value)) << c.value;
        uint8_t out[9] = {};
        EXPECT_EQ(c.bytes, ntfs_write_significant_bytes(out, out + 8, c.value));
        // The top byte is sign-extended through int8_t, then the lower bytes are shifted in from
        // high to low to rebuild the value.
        int64_t back = static_cast<int8_t>(out[c.bytes - 1]);
        // The shift is done on uint64_t so that negative values are never shifted as signed.
        for (int i = c.bytes - 2; i >= 0; --i) back = static_cast<int64_t>(static_cast<uint64_t>(back) << 8 | out[i]);
        EXPECT_EQ(c.value, back);
    }
    // The end pointer leaves one byte of room, but 0x8000 needs three.
    uint8_t two[2];
    EXPECT_EQ(-1, ntfs_write_significant_bytes(two, two + 1, 0x8000));
    EXPECT_EQ(kNtfsErrNoSpace, g_ntfs_errno);
}

TEST(NtfsMappingPairsWrite, EncodesRunsAndHolesByVersion) {
    // Each element is {vcn, lcn, length}. In the first case, header 0x21 means one length byte and
    // two LCN bytes: 10 / 00 10 for LCN 0x1000, then 0x800 - 0x1000 = -0x800 as 00 F8, and 0x00
    // ends the list.
    const Runs twoRuns = {{0, 0x1000, 0x10}, {0x10, 0x800, 8}, {0x18, LCN_ENOENT, 0}};
    const Runs hole = {{0, LCN_HOLE, 4}, {4, LCN_ENOENT, 0}};
    const struct {
        const char* what;
        uint8_t major;
        Runs runs;
        int64_t startVcn;
        Bytes want;
    } cases[] = {
        {"two runs, the second below the first", 3, twoRuns, 0, {0x21, 0x10, 0x00, 0x10, 0x21, 0x08, 0x00, 0xF8, 0x00}},
        {"a hole on 3.x has no LCN bytes", 3, hole, 0, {0x01, 0x04, 0x00}},
        {"a hole before 3.0 is a change of -1", 1, hole, 0, {0x11, 0x04, 0xFF, 0x00}},
        {"a hole between runs keeps the previous LCN on 3.x", 3,
         {{0, 100, 2}, {2, LCN_HOLE, 3}, {5, 90, 1}, {6, LCN_ENOENT, 0}}, 0,
         {0x11, 0x02, 0x64, 0x01, 0x03, 0x11, 0x01, 0xF6, 0x00}},
        {"from inside the first run", 3, twoRuns, 4, {0x21, 0x0C, 0x04, 0x10, 0x21, 0x08, 0xFC, 0xF7, 0x00}},
        {"from the second run", 3, twoRuns, 0x10, {0x21, 0x08, 0x00, 0x08, 0x00}},
        {"nothing left at the end", 3, {{0, 5, 2}, {2, LCN_ENOENT, 0}}, 2, {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ntfs_volume v = VersionVolume(c.major);
        EXPECT_EQ(static_cast<int64_t>(c.want.size()), ntfs_get_size_for_mapping_pairs(&v, c.runs.data(), c.startVcn));
        int result = -1;
        int64_t stop = -1;
        const Bytes out = Build(v, c.runs, c.startVcn, static_cast<int>(c.want.size()), &result, &stop);
        EXPECT_EQ(0, result);
        EXPECT_EQ(c.want, out);
        // The stop VCN is the terminator's, so every run was written.
        EXPECT_EQ(c.runs.back().vcn, stop);
    }
}

TEST(NtfsMappingPairsWrite, BuiltPairsDecodeToTheSameRuns) {
    const ntfs_volume v = VersionVolume(3);
    const Runs runs = {{0, 0x123456, 300},     {300, LCN_HOLE, 70000}, {70300, 7, 1},
                       {70301, 0x7FFFFFFF, 2}, {70303, 0x7F, 128},     {70431, LCN_ENOENT, 0}};
    // The runs mix a large LCN, a 70,000-cluster hole and small positive and negative LCN changes,
    // so lengths and deltas of several byte widths are encoded.
    const int64_t size = ntfs_get_size_for_mapping_pairs(&v, runs.data(), 0);
    ASSERT_GT(size, 0);
    int result = -1;
    int64_t stop = 0;
    const Bytes pairs = Build(v, runs, 0, static_cast<int>(size), &result, &stop);
    ASSERT_EQ(0, result);
    ntfs_test::AttributeRecord record;
    const uint32_t at = record.NonResident(kNtfsData, pairs);
    // The decoder reads these record fields; they must match the runs' extent, 70,431 clusters in
    // all.
    tb::PutU64(record.Bytes(), at + 0x18, 70430);         // highest VCN
    tb::PutU64(record.Bytes(), at + 0x28, 70431 * 4096);  // allocated size
    runlist_element* rl = ntfs_decompress_mapping_pairs(&v, record.Bytes().data() + at, nullptr);
    ASSERT_NE(nullptr, rl);
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i].vcn, rl[i].vcn) << i;
        EXPECT_EQ(runs[i].lcn, rl[i].lcn) << i;
        EXPECT_EQ(runs[i].length, rl[i].length) << i;
    }
    // Only the decoded terminator's zero length is checked, not its LCN.
    EXPECT_EQ(0, rl[runs.size() - 1].length);
    std::free(rl);
}

TEST(NtfsMappingPairsWrite, ShortDestinationEndsAfterTheLastWholePair) {
    const ntfs_volume v = VersionVolume(3);
    const Runs runs = {{0, 0x1000, 0x10}, {0x10, 0x800, 8}, {0x18, 0x900, 1}, {0x19, LCN_ENOENT, 0}};
    const int64_t size = ntfs_get_size_for_mapping_pairs(&v, runs.data(), 0);
    // The sizes add up as 4 + 4 + 4 for the pairs plus 1 terminator; the third run changes LCN by
    // 0x100, which needs two bytes.
    ASSERT_EQ(13, size);
    int result = 0;
    int64_t stop = 0;
    // With 12 bytes the third pair cannot fit with a terminator after it, so the output stops
    // after the second pair. The terminator goes at byte 8, stop is the VCN of the run not
    // written, and the last three bytes keep their 0xEE.
    const Bytes out = Build(v, runs, 0, static_cast<int>(size - 1), &result, &stop);
    EXPECT_EQ(-1, result);
    EXPECT_EQ(kNtfsErrNoSpace, g_ntfs_errno);
    EXPECT_EQ(0x18, stop);
    EXPECT_EQ((Bytes{0x21, 0x10, 0x00, 0x10, 0x21, 0x08, 0x00, 0xF8, 0x00, 0xEE, 0xEE, 0xEE}), out);
    Bytes one(1, 0xEE);
    // A null runlist needs only the terminator byte. With room for zero bytes even that does not
    // fit.
    EXPECT_EQ(0, ntfs_mapping_pairs_build(&v, one.data(), 1, nullptr, 0, &stop));
    EXPECT_EQ(0, one[0]);
    EXPECT_EQ(-1, ntfs_mapping_pairs_build(&v, one.data(), 0, nullptr, 0, &stop));
    EXPECT_EQ(kNtfsErrNoSpace, g_ntfs_errno);
}

TEST(NtfsMappingPairsWrite, RefusesBadRunsAndStarts) {
    const ntfs_volume v = VersionVolume(3);
    const Runs unmapped = {{0, LCN_NOT_MAPPED, 4}, {4, LCN_ENOENT, 0}};
    const Runs corrupt = {{0, -7, 4}, {4, LCN_ENOENT, 0}};
    // The runs cover VCNs 2 to 5, so starts of 1, 7 and -1 all fall outside them.
    const Runs good = {{2, 10, 4}, {6, LCN_ENOENT, 0}};
    const struct {
        const Runs* runs;
        int64_t startVcn;
        int32_t error;
    } cases[] = {{&unmapped, 0, kNtfsErrInvalid}, {&corrupt, 0, kNtfsErrIo}, {&good, 1, kNtfsErrInvalid},
                 {&good, 7, kNtfsErrInvalid},     {&good, -1, kNtfsErrInvalid}};
    for (const auto& c : cases) {
        g_ntfs_errno = 0;
        EXPECT_EQ(-1, ntfs_get_size_for_mapping_pairs(&v, c.runs->data(), c.startVcn));
        EXPECT_EQ(c.error, g_ntfs_errno);
        Bytes out(64);
        g_ntfs_errno = 0;
        EXPECT_EQ(-1, ntfs_mapping_pairs_build(&v, out.data(), 64, c.runs->data(), c.startVcn, nullptr));
        EXPECT_EQ(c.error, g_ntfs_errno);
    }
    // A null runlist sizes to one terminator byte at VCN 0, and any other start is refused.
    EXPECT_EQ(1, ntfs_get_size_for_mapping_pairs(&v, nullptr, 0));
    EXPECT_EQ(-1, ntfs_get_size_for_mapping_pairs(&v, nullptr, 3));
}

TEST(NtfsMappingPairsWrite, TruncatesAtAVcn) {
    const Runs one = {{0, 50, 10}, {10, LCN_ENOENT, 0}};
    const Runs two = {{0, 50, 10}, {10, 80, 5}, {15, LCN_ENOENT, 0}};
    const struct {
        const Runs* runs;
        int64_t vcn;
        int result;
        // For a result of -1 this is empty, so only the return value is checked.
        Runs want;  // up to and including the terminator
    } cases[] = {
        {&one, 4, 0, {{0, 50, 4}, {4, LCN_ENOENT, 0}}},
        {&one, 0, 0, {{0, LCN_ENOENT, 0}}},
        {&two, 10, 0, {{0, 50, 10}, {10, LCN_ENOENT, 0}}},
        {&two, 12, 0, {{0, 50, 10}, {10, 80, 2}, {12, LCN_ENOENT, 0}}},
        {&one, 10, -1, {}},
    };
    for (const auto& c : cases) {
        runlist_element* rl = Heap(*c.runs);
        // Cutting at 4 shortens the run to 4 clusters. Cutting at 10 in two drops its second run.
        // Cutting at 10 in one, its end, is refused.
        EXPECT_EQ(c.result, ntfs_rl_truncate(&rl, c.vcn)) << c.vcn;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(c.want[i].vcn, rl[i].vcn) << c.vcn << " " << i;
            EXPECT_EQ(c.want[i].lcn, rl[i].lcn) << c.vcn << " " << i;
            EXPECT_EQ(c.want[i].length, rl[i].length) << c.vcn << " " << i;
        }
        std::free(rl);
    }
    // The cut at VCN 2 lies before the first run, which starts at 5.
    runlist_element* late = Heap({{5, 50, 10}, {15, LCN_ENOENT, 0}});
    EXPECT_EQ(-1, ntfs_rl_truncate(&late, 2));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    std::free(late);
}

TEST(NtfsMappingPairsWrite, HolesAndRealBytes) {
    const ntfs_volume v = VersionVolume(3);
    const Runs plain = {{0, 10, 3}, {3, 20, 2}, {5, LCN_ENOENT, 0}};
    const Runs sparse = {{0, 10, 3}, {3, LCN_HOLE, 8}, {11, 20, 2}, {13, LCN_ENOENT, 0}};
    const Runs unmapped = {{0, LCN_NOT_MAPPED, 3}, {3, LCN_ENOENT, 0}};
    EXPECT_EQ(0, ntfs_rl_sparse(plain.data()));
    EXPECT_EQ(1, ntfs_rl_sparse(sparse.data()));
    EXPECT_EQ(-1, ntfs_rl_sparse(unmapped.data()));
    EXPECT_EQ(-1, ntfs_rl_sparse(nullptr));
    // Only clusters with an LCN are counted, so the hole's 8 clusters add nothing: both lists give
    // 5 × 4,096.
    EXPECT_EQ(5 * 4096, ntfs_rl_get_compressed_size(&v, plain.data()));
    EXPECT_EQ(5 * 4096, ntfs_rl_get_compressed_size(&v, sparse.data()));
    EXPECT_EQ(-1, ntfs_rl_get_compressed_size(&v, unmapped.data()));
}

} // namespace
