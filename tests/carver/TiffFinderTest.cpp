// TIFF pictures: the furthest directory, value, strip or tile.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using TiffFinder = FinderTest;

tb::TiffSpec TiffOf(bool dataFirst, uint32_t strips, uint32_t stripBytes, int pages = 1, bool exif = false) {
    tb::TiffSpec s;
    s.dataFirst = dataFirst;
    s.strips = strips;
    s.stripBytes = stripBytes;
    s.pages = pages;
    s.exif = exif;
    return s;
}

// Image data after the directory: measured to the last strip, not to the
// directory's offset + 378.
TEST_F(TiffFinder, DataAfterTheDirectoryIsMeasuredWhole) {
    const tb::TiffSpec cases[] = {
        TiffOf(false, 4, 3000), TiffOf(false, 1, 50000), TiffOf(false, 200, 4000, 3), TiffOf(false, 8, 1000, 1, true),
    };
    for (const tb::TiffSpec& spec : cases) {
        const Bytes file = tb::Tiff(spec);
        EXPECT_EQ(MeasureFile(GetTifLength, file), file.size()) << spec.strips << " strips, " << spec.pages << " pages";
    }
}

// A directory after the image data: its offset + 378 covers the file and is kept.
TEST_F(TiffFinder, DirectoryLastKeepsOffsetPlus378) {
    const Bytes file = tb::Tiff(TiffOf(true, 4, 3000));
    const uint32_t ifd = plm::ByteView(file.data(), 8).u32(4);
    ASSERT_LE(file.size(), ifd + 378u);
    EXPECT_EQ(MeasureFile(GetTifLength, file), ifd + 378u);
    for (const char* name : {"picture.tif", "strips.tif"}) {
        const Bytes sample = Sample(name);
        const uint32_t sampleIfd = plm::ByteView(sample.data(), 8).u32(4);
        ASSERT_LE(sample.size(), sampleIfd + 378u) << name;
        EXPECT_EQ(MeasureFile(GetTifLength, sample), sampleIfd + 378u) << name;
    }
}

// A directory last, followed by a value longer than the 378 bytes (a
// profile or metadata block): measured to the value's end.
TEST_F(TiffFinder, LongValueAfterTheLastDirectory) {
    Bytes file = tb::Tiff(TiffOf(true, 4, 3000));
    const uint32_t ifd = plm::ByteView(file.data(), 8).u32(4);
    const size_t value = file.size();
    tb::Append(file, tb::Filler(5000, 3));
    const size_t entry = ifd + 2 + 12 * 8;  // XResolution, now an undefined value of 5,000 bytes
    tb::PutU16(file, entry + 2, 7);
    tb::PutU32(file, entry + 4, 5000);
    tb::PutU32(file, entry + 8, uint32_t(value));
    ASSERT_GT(file.size(), ifd + 378u);
    EXPECT_EQ(MeasureFile(GetTifLength, file), file.size());
}

// A first directory at 8 whose file ends within 386 bytes.
TEST_F(TiffFinder, SmallFileWithTheDirectoryAt8) {
    const Bytes file = tb::Tiff(TiffOf(false, 1, 100));
    ASSERT_LT(file.size(), 386u);
    EXPECT_EQ(MeasureFile(GetTifLength, file), 386u);
}

TEST_F(TiffFinder, HeaderOfAnotherKindGives2048) {
    Bytes file = tb::Tiff(TiffOf(false, 1, 100));
    file[3] = 1;
    EXPECT_EQ(MeasureFile(GetTifLength, file), 2048u);
}

// Directories that point at one another, and strips beyond the device: the
// walk ends, and the length does not pass the device's end.
TEST_F(TiffFinder, LoopsAndFarOffsetsAreBounded) {
    Bytes file = tb::Tiff(TiffOf(false, 1, 1000));
    const uint32_t ifd = 8;
    const uint16_t entries = plm::ByteView(file.data(), file.size()).u16(ifd);
    tb::PutU32(file, ifd + 2 + 12 * entries, ifd);  // next directory: itself
    EXPECT_EQ(MeasureFile(GetTifLength, file), file.size());
    tb::PutU32(file, ifd + 2 + 12 * 5 + 8, 0x20000000);  // the strip far away
    Image(1 << 20, {{8192, file}});
    EXPECT_EQ(Measure(GetTifLength, 8192), (1u << 20) - 8192);
}

} // namespace
} // namespace cvt
