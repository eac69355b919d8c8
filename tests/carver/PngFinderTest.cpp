// PNG pictures: chunks up to IEND.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using PngFinder = FinderTest;

tb::PngSpec PngOf(std::vector<uint32_t> idat, bool emptyChunk = false) {
    tb::PngSpec s;
    s.idat = std::move(idat);
    s.emptyChunk = emptyChunk;
    return s;
}

// One image data chunk of 1,000 bytes with IHDR and IEND: 8 + 25 + 1,012 + 12.
TEST_F(PngFinder, OneImageDataChunk) {
    const Bytes file = tb::Png(PngOf({1000}));
    ASSERT_EQ(file.size(), 1057u);
    EXPECT_EQ(MeasureFile(GetPngLength, file), 1057u);
}

TEST_F(PngFinder, PicturesAreMeasuredToIend) {
    const tb::PngSpec cases[] = {
        PngOf({8192, 8192, 8192, 100}),
        PngOf({500}, true),            // an empty chunk before the data does not end the file
        PngOf({17u << 20}),            // a chunk of 16 MB and more
    };
    for (const tb::PngSpec& spec : cases) {
        const Bytes file = tb::Png(spec);
        EXPECT_EQ(MeasureFile(GetPngLength, file), file.size()) << spec.idat.size() << " data chunks";
    }
    const Bytes sample = Sample("picture.png");
    EXPECT_EQ(MeasureFile(GetPngLength, sample), sample.size());
}

// Chunk headers moved across the end of the 409,600-byte window.
TEST_F(PngFinder, ChunkHeadersStraddlingTheWindowEnd) {
    for (uint64_t k = 1; k <= 14; ++k) {
        // 8 + 25 + 12 + n puts the next chunk at window end - k.
        const Bytes file = tb::Png(PngOf({uint32_t(kWindow - k - 45), 300}));
        EXPECT_EQ(MeasureFile(GetPngLength, file, 4096, 4096), file.size()) << "chunk at window end - " << k;
    }
}

TEST_F(PngFinder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Png(PngOf({65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536}));
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetPngLength, at), kept);
}

// A chunk length of 2^31 or more is no PNG chunk: the walk ends there and
// counts 12 bytes, without wrapping.
TEST_F(PngFinder, LengthNear4GiB) {
    Bytes file = tb::Png(PngOf({1000}));
    tb::PutU32BE(file, 33, 0xFFFFFFF4);
    EXPECT_EQ(MeasureFile(GetPngLength, file), 33u + 12);
}

} // namespace
} // namespace cvt
