// GIF pictures: blocks and data sub-blocks up to the trailer.
#include <algorithm>

#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using GifFinder = FinderTest;

tb::GifSpec GifOf(int tableBits, std::vector<size_t> frames, bool netscape = true, std::string comment = "x") {
    tb::GifSpec s;
    s.globalTableBits = tableBits;
    s.frames = std::move(frames);
    s.netscape = netscape;
    s.comment = std::move(comment);
    return s;
}

TEST_F(GifFinder, PicturesAreMeasuredToTheirTrailer) {
    const tb::GifSpec cases[] = {
        GifOf(7, {3000}),
        GifOf(-1, {100}, false, ""),
        GifOf(1, {50, 60000, 255, 254, 256, 0}),
        GifOf(7, {20000, 20000, 20000}, true, std::string(700, 'c')),  // a comment of several sub-blocks
    };
    for (const tb::GifSpec& spec : cases) {
        const Bytes file = tb::Gif(spec);
        EXPECT_EQ(MeasureFile(GetGifLength, file), file.size()) << spec.frames.size() << " frames";
    }
}

TEST_F(GifFinder, SampleOfAnOrdinaryWriter) {
    const Bytes file = Sample("animated.gif");
    EXPECT_EQ(MeasureFile(GetGifLength, file), file.size());
}

// Blocks that cannot be followed: with the bytes at 1,528 to 1,535 zero the
// picture is taken as a small file followed by empty space: 13 + 768 +
// 1,536 bytes for a global colour table of 256 entries.
TEST_F(GifFinder, UnreadableBlocksBeforeEmptySpace) {
    Bytes file = tb::Gif(GifOf(7, {}, false, ""));
    file.resize(13 + 768);
    EXPECT_EQ(MeasureFile(GetGifLength, file), 2317u);
}

// An unreadable sector or 4 KiB block costs the picture only those sectors,
// in image data, on a frame's descriptor or on the last sub-blocks' sizes
// (the sector before the last: the terminator and the trailer after it):
// past it the sub-blocks lead on to the trailer, whatever size the writer
// fills them to.
TEST_F(GifFinder, UnreadableSectorsCostOnlyThemselves) {
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"still", tb::Gif(GifOf(7, {30000}, false, ""))},
        {"animated", tb::Gif(GifOf(7, {9000, 9000, 9000, 9000}))},
        {"animated, of an ordinary writer", Sample("animated.gif")},
        {"still, of an ordinary writer (sub-blocks of 254 bytes)", Sample("still.gif")},
    };
    for (const Case& c : cases) {
        ExpectGapsCostNothing(GetGifLength, c.file, c.file.size(), c.file.size(), c.what);
        EXPECT_EQ(MeasureWithGap(GetGifLength, c.file, (c.file.size() - 1) / 512 - 1, 1), c.file.size())
            << c.what << ": the sector before the last unreadable";
        // Each frame's descriptor (after its graphic control extension).
        static const uint8_t kControl[] = {0x21, 0xF9, 0x04};
        for (auto it = c.file.begin() + 13; (it = std::search(it, c.file.end(), kControl, kControl + 3)) != c.file.end();
             ++it) {
            const uint64_t descriptor = uint64_t(it - c.file.begin()) + 8;
            if (descriptor >= c.file.size() || c.file[descriptor - 1] != 0 || c.file[descriptor] != 0x2C) continue;
            for (const uint32_t count : {1u, 8u}) {
                const uint64_t bad = count == 1 ? descriptor / 512 : descriptor / 512 / 8 * 8;
                // Not the picture's own header, nor its trailer.
                if (bad == 0 || (bad + count) * 512 >= c.file.size()) continue;
                EXPECT_EQ(MeasureWithGap(GetGifLength, c.file, bad, count), c.file.size())
                    << c.what << ": the descriptor at " << descriptor << ", " << count << " unreadable";
            }
        }
    }
}

// Sub-blocks whose size bytes straddle the end of the 409,600-byte window.
TEST_F(GifFinder, SubBlocksStraddlingTheWindowEnd) {
    for (size_t extra = 0; extra < 260; extra += 7) {
        const Bytes file = tb::Gif(GifOf(7, {size_t(kWindow + extra)}));
        EXPECT_EQ(MeasureFile(GetGifLength, file, 4096, 4096), file.size()) << extra;
    }
}

TEST_F(GifFinder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Gif(GifOf(7, {900000}));
    const uint64_t at = 8192, kept = 500 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetGifLength, at), kept);
}

} // namespace
} // namespace cvt
