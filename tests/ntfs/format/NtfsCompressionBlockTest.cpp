// The one reader of a compression block: what a block's spans make it, which
// pieces of it are asked of the caller's reader (only those with clusters,
// inside what the request covers), and what comes out when a piece cannot be
// read or the data does not expand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ntfs/format/NtfsCompressionBlock.h"
#include "tests/support/Lznt1Encoder.h"

namespace {

using Kind = NtfsBlockSpanKind;
// Cluster size in bytes for every request below.
constexpr uint32_t kNcbCluster = 4096;
// Sixteen clusters, 65536 bytes. This is the block that blockClusters = 16 describes and the size
// of every buffer.
constexpr uint32_t kNcbBlock = 16 * kNcbCluster;

// The leading span and how far Data reaches decide the kind. No spans, or a Hole or Unmapped span
// first, gives Sparse even with data after it. Data covering all 16 clusters gives Stored, whether
// it comes in one run, in several runs, or in a run longer than the block. Data that stops before
// cluster 16 gives Compressed: 4 clusters then a hole, or 15 clusters alone.
TEST(NtfsCompressionBlock, TheSpansDecideWhatABlockHolds) {
    struct Case {
        const char* name;
        std::vector<NtfsBlockSpan> spans;
        NtfsBlockKind kind;
    };
    const Case cases[] = {
        {"nothing mapped", {}, NtfsBlockKind::Sparse},
        {"all hole", {{Kind::Hole, 0, 16}}, NtfsBlockKind::Sparse},
        {"a hole first, data after it", {{Kind::Hole, 0, 8}, {Kind::Data, 90, 8}}, NtfsBlockKind::Sparse},
        {"no run maps its first cluster", {{Kind::Unmapped, 0, 16}}, NtfsBlockKind::Sparse},
        {"all data", {{Kind::Data, 90, 16}}, NtfsBlockKind::Stored},
        {"all data in two runs", {{Kind::Data, 90, 9}, {Kind::Data, 10, 7}}, NtfsBlockKind::Stored},
        {"a run longer than the block", {{Kind::Data, 90, 40}}, NtfsBlockKind::Stored},
        {"data, then a hole", {{Kind::Data, 90, 4}, {Kind::Hole, 0, 12}}, NtfsBlockKind::Compressed},
        {"data, a hole, data", {{Kind::Data, 90, 4}, {Kind::Hole, 0, 2}, {Kind::Data, 9, 10}},
         NtfsBlockKind::Compressed},
        {"data, then the runs end", {{Kind::Data, 90, 4}, {Kind::Unmapped, 0, 12}}, NtfsBlockKind::Compressed},
        {"data short of the block", {{Kind::Data, 90, 15}}, NtfsBlockKind::Compressed},
    };
    // The second argument is the block's length in clusters, the same 16 the cases assume.
    for (const Case& c : cases) EXPECT_EQ(c.kind, ClassifyNtfsCompressionBlock(c.spans, 16)) << c.name;
}

// Records what the reader callback was asked for, taken from each piece. The defaulted operator==
// lets a whole vector of these be compared with the expected list.
struct AskedPiece {
    Kind kind;
    uint64_t volumeByte;
    uint32_t blockByte, bytes;
    bool operator==(const AskedPiece&) const = default;
};

// Worked example from the second case. The first run covers block bytes 0 to 40960, so a request
// from 40860 for 300 bytes yields two pieces. The first is 100 bytes at volume byte 100 * 4096 +
// 40860. The second is 200 bytes from block byte 40960, at the start of cluster 500. In the
// compressed case the hole's block bytes 8192 to 20480 are skipped, while the Unmapped span is
// still asked for at volume byte 0.
TEST(NtfsCompressionBlock, OnlyPiecesWithClustersInsideTheRequestAreRead) {
    struct Case {
        const char* name;
        std::vector<NtfsBlockSpan> spans;
        // storedFrom and storedBytes bound what is read of a Stored block, and packedBytes bounds
        // a Compressed one. With 4196 packed bytes, the first Data piece is trimmed to 4196 and
        // nothing after it is asked for. A Sparse block reads nothing whatever these fields say.
        uint32_t storedFrom, storedBytes, packedBytes;
        std::vector<AskedPiece> asked;
    };
    const Case cases[] = {
        {"a stored block, the part asked for",
         {{Kind::Data, 100, 10}, {Kind::Data, 500, 6}},
         5000, 3000, kNcbBlock,
         {{Kind::Data, 100 * kNcbCluster + 5000, 5000, 3000}}},
        {"a stored block, a part across two runs",
         {{Kind::Data, 100, 10}, {Kind::Data, 500, 6}},
         10 * kNcbCluster - 100, 300, kNcbBlock,
         {{Kind::Data, 110 * kNcbCluster - 100, 10 * kNcbCluster - 100, 100},
          {Kind::Data, 500 * kNcbCluster, 10 * kNcbCluster, 200}}},
        {"a compressed block: holes are not read, unmapped clusters are",
         {{Kind::Data, 7, 2}, {Kind::Hole, 0, 3}, {Kind::Data, 50, 1}, {Kind::Unmapped, 0, 10}},
         0, 0, kNcbBlock,
         {{Kind::Data, 7 * kNcbCluster, 0, 2 * kNcbCluster},
          {Kind::Data, 50 * kNcbCluster, 5 * kNcbCluster, kNcbCluster},
          {Kind::Unmapped, 0, 6 * kNcbCluster, 10 * kNcbCluster}}},
        {"a compressed block cut at its packed bytes",
         {{Kind::Data, 7, 2}, {Kind::Hole, 0, 3}, {Kind::Data, 50, 1}, {Kind::Unmapped, 0, 10}},
         0, 0, kNcbCluster + 100,
         {{Kind::Data, 7 * kNcbCluster, 0, kNcbCluster + 100}}},
        {"a sparse block reads nothing", {{Kind::Hole, 0, 4}, {Kind::Data, 7, 12}}, 0, kNcbBlock, kNcbBlock, {}},
    };
    // Shared by all cases. The callback only checks pointers into packed, so the contents do not
    // matter here.
    std::vector<uint8_t> packed(kNcbBlock), expanded(kNcbBlock);
    for (const Case& c : cases) {
        NtfsBlockRequest request;
        request.clusterBytes = kNcbCluster;
        request.blockClusters = 16;
        request.storedFrom = c.storedFrom;
        request.storedBytes = c.storedBytes;
        request.packedBytes = c.packedBytes;
        request.expandBytes = kNcbBlock;
        std::vector<AskedPiece> asked;
        const NtfsBlockResult r =
            ReadNtfsCompressionBlock(c.spans, request, packed.data(), expanded.data(),
                                     [&](const NtfsBlockPiece& p, uint8_t* out) {
                                         // Each piece lands in the packed buffer at its own block
                                         // offset, for Stored blocks as well as Compressed ones.
                                         EXPECT_EQ(packed.data() + p.blockByte, out) << c.name;
                                         asked.push_back(AskedPiece{p.kind, p.volumeByte, p.blockByte, p.bytes});
                                         return true;
                                     });
        // The callback always returns true, so no case may report a failed read.
        EXPECT_FALSE(r.readFailed) << c.name;
        EXPECT_TRUE(asked == c.asked) << c.name << ": " << asked.size() << " pieces";
    }
}

TEST(NtfsCompressionBlock, WhatComesOutOfAReadOrAnExpansionThatFails) {
    std::string text;
    while (text.size() < kNcbBlock) text += "what was deleted comes back ";
    const std::vector<uint8_t> plain(text.begin(), text.begin() + kNcbBlock);
    // The text repeats with a short period, so LZNT1 packs all 65536 bytes very tightly.
    const std::vector<uint8_t> lznt1 = tst::Lznt1Compress(plain);
    // The stream must fit the two Data clusters of the spans below, or the reader could not be
    // given all of it.
    ASSERT_LT(lznt1.size(), 2u * kNcbCluster);
    // Two Data clusters followed by a hole make this block Compressed.
    const std::vector<NtfsBlockSpan> spans = {{Kind::Data, 7, 2}, {Kind::Hole, 0, 14}};
    NtfsBlockRequest request;
    request.clusterBytes = kNcbCluster;
    request.blockClusters = 16;
    request.packedBytes = kNcbBlock;
    request.expandBytes = kNcbBlock;
    // Both buffers are reused by every step below. packed starts as 0xEE so that bytes past the
    // end of the compressed stream are not zeros.
    std::vector<uint8_t> packed(kNcbBlock, 0xEE), expanded(kNcbBlock);

    // Sound data expands, and the hole after it reads as zeros however the buffer was left.
    auto copyData = [&](const NtfsBlockPiece& p, uint8_t* out) {
        // Copies only the bytes the stream has; the rest of the 8192-byte piece keeps 0xEE.
        for (uint32_t i = 0; i < p.bytes && p.blockByte + i < lznt1.size(); ++i) out[i] = lznt1[p.blockByte + i];
        return true;
    };
    NtfsBlockResult r = ReadNtfsCompressionBlock(spans, request, packed.data(), expanded.data(), copyData);
    EXPECT_EQ(NtfsBlockKind::Compressed, r.kind);
    EXPECT_FALSE(r.readFailed || r.expandFailed);
    // For a Compressed block the result points into the caller's expanded buffer.
    ASSERT_EQ(expanded.data(), r.bytes);
    EXPECT_TRUE(expanded == plain);

    // Only the chunks asked for are expanded; the rest is zeros.
    request.expandBytes = 2 * 4096;
    r = ReadNtfsCompressionBlock(spans, request, packed.data(), expanded.data(), copyData);
    EXPECT_FALSE(r.expandFailed);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 8192, expanded.begin()));
    // Restored so the failure cases below expand the whole block.
    request.expandBytes = kNcbBlock;

    // A piece that cannot be read ends the block before anything is expanded.
    std::fill(expanded.begin(), expanded.end(), 0xAB);
    // A reader that refuses every piece, so the first piece already fails.
    r = ReadNtfsCompressionBlock(spans, request, packed.data(), expanded.data(),
                                 [](const NtfsBlockPiece&, uint8_t*) { return false; });
    EXPECT_TRUE(r.readFailed);
    // The 0xAB fill is still there at byte 0, so nothing was written to expanded.
    EXPECT_EQ(0xAB, expanded[0]);

    // Data that does not decode says so; what it reached stays, the rest is zeros.
    auto brokenSecondChunk = [&](const NtfsBlockPiece& p, uint8_t* out) {
        copyData(p, out);
        // The low 12 bits of the first chunk's little-endian header, plus 3, give the offset where
        // the second chunk's header starts. That chunk holds plain bytes 4096 to 8191.
        const uint32_t second = (lznt1[0] | (lznt1[1] & 0x0F) << 8) + 3u;
        // second + 2 is the chunk's first flag byte, just past its two-byte header, and bit 0 of
        // that byte marks the first token. The whole stream lies in the one piece at block byte 0.
        if (p.blockByte == 0) out[second + 2] |= 1;  // a back-reference with nothing before it
        return true;
    };
    r = ReadNtfsCompressionBlock(spans, request, packed.data(), expanded.data(), brokenSecondChunk);
    EXPECT_TRUE(r.expandFailed);
    // The first chunk of 4096 bytes decoded before the broken one and is kept; every byte after it
    // must be zero.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4096, expanded.begin()));
    EXPECT_EQ(std::vector<uint8_t>(kNcbBlock - 4096, 0), std::vector<uint8_t>(expanded.begin() + 4096, expanded.end()));
}

} // namespace
