// MPEG audio: an ID3v2 tag, frames measured one by one, trailing tags.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using Mp3Finder = FinderTest;

tb::Mp3Spec Frames(size_t count, uint8_t bitrate = 9) {
    tb::Mp3Spec s;
    s.bitrates.assign(count, bitrate);
    return s;
}

// 100 frames of 128 kbit/s at 44.1 kHz without padding (417 bytes each),
// and 128 bytes more; with a "TAG" block, that block and 128 bytes more.
TEST_F(Mp3Finder, ConstantBitrate) {
    const Bytes plain = tb::Mp3(Frames(100));
    ASSERT_EQ(plain.size(), 41700u);
    EXPECT_EQ(MeasureFile(GetMp3Length, plain), 41828u);
    tb::Mp3Spec tagged = Frames(100);
    tagged.id3v1 = true;
    EXPECT_EQ(MeasureFile(GetMp3Length, tb::Mp3(tagged)), 41956u);
}

TEST_F(Mp3Finder, WholeFilesOfOtherShapes) {
    struct Case {
        const char* what;
        tb::Mp3Spec spec;
    };
    tb::Mp3Spec vbr;
    for (int i = 0; i < 3000; ++i) vbr.bitrates.push_back(uint8_t(1 + (i * 7) % 14));
    tb::Mp3Spec id3 = Frames(500);
    id3.id3Bytes = 4096;
    tb::Mp3Spec padded = Frames(300, 11);
    padded.padding = true;
    tb::Mp3Spec spaced = Frames(200);
    spaced.id3Bytes = 1000;
    spaced.zerosAfterId3 = 3000;  // padding that the tag's size does not count
    tb::Mp3Spec tags = Frames(50);
    tags.apeTag = true;
    tags.id3v1 = true;
    tb::Mp3Spec id3Only = Frames(0);
    id3Only.id3Bytes = 2048;
    const Case cases[] = {
        {"variable bitrate", vbr}, {"an ID3v2 tag first", id3}, {"padding bits", padded},
        {"space after the ID3v2 tag", spaced}, {"APE and ID3v1 tags", tags}, {"an ID3v2 tag alone", id3Only},
    };
    for (const Case& c : cases) {
        const Bytes file = tb::Mp3(c.spec);
        EXPECT_EQ(MeasureFile(GetMp3Length, file), file.size() + 128) << c.what;
    }
}

// A first frame header that describes no frame: 512 bytes.
TEST_F(Mp3Finder, UnmeasurableFirstFrame) {
    for (uint8_t byte2 : {uint8_t(0x00), uint8_t(0xF0), uint8_t(0x9C)}) {  // free bitrate, bad bitrate, bad rate
        Bytes file = tb::Mp3(Frames(10));
        file[2] = byte2;
        EXPECT_EQ(MeasureFile(GetMp3Length, file), 512u) << int(byte2);
    }
}

// Frame headers fall across the 409,600-byte window's end at many offsets
// in a long file; the frames of another stream after the file end the walk.
TEST_F(Mp3Finder, LongFileAcrossWindows) {
    tb::Mp3Spec spec;
    for (int i = 0; i < 6000; ++i) spec.bitrates.push_back(uint8_t(1 + (i * 5) % 14));
    const Bytes file = tb::Mp3(spec);
    ASSERT_GT(file.size(), 3 * kWindow);
    Bytes other = {0xFF, 0xF3, 0x90, 0x44};  // MPEG-2 frames right after the file
    other.resize(1000, 0x11);
    Image(8192 + file.size() + 4096, {{8192, file}, {8192 + file.size(), other}});
    EXPECT_EQ(Measure(GetMp3Length, 8192), file.size() + 128);
}

TEST_F(Mp3Finder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Mp3(Frames(3000));
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetMp3Length, at), kept);
}

} // namespace
} // namespace cvt
