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

// An unreadable sector or 4 KiB block inside a song costs it only those
// sectors: past them the frames go on, in every layout.
TEST_F(Mp3Finder, UnreadableSectorsCostOnlyThemselves) {
    struct Case {
        const char* what;
        Bytes file;
    };
    tb::Mp3Spec vbr;
    for (int i = 0; i < 300; ++i) vbr.bitrates.push_back(uint8_t(1 + (i * 7) % 14));
    tb::Mp3Spec xing = vbr;
    xing.info = "Xing";
    tb::Mp3Spec info = Frames(100);
    info.info = "Info";
    tb::Mp3Spec id3 = Frames(100);
    id3.id3Bytes = 4096;
    tb::Mp3Spec tags = Frames(100);
    tags.apeTag = true;
    tags.id3v1 = true;
    const Case cases[] = {
        {"constant bitrate", tb::Mp3(Frames(100))},
        {"constant bitrate, an Info frame", tb::Mp3(info)},
        {"variable bitrate", tb::Mp3(vbr)},
        {"variable bitrate, a Xing frame", tb::Mp3(xing)},
        {"an ID3v2 tag first", tb::Mp3(id3)},
        {"APE and ID3v1 tags at the end", tb::Mp3(tags)},
        {"lame, constant bitrate", Sample("cbr.mp3")},
        {"lame, variable bitrate, ID3v2 and ID3v1 tags", Sample("vbr.mp3")},
    };
    for (const Case& c : cases) ExpectGapsCostNothing(GetMp3Length, c.file, c.file.size(), c.file.size() + 128, c.what);

    // Several gaps in one song cost only those sectors (file sectors 30, 56
    // to 63 and 100; the file begins at disk sector 16).
    const Bytes song = tb::Mp3(xing);
    Image(8192 + song.size() + 4096, {{8192, song}}, "fault 7 bad=46-46,72-79,116-116\n");
    EXPECT_EQ(Measure(GetMp3Length, 8192), song.size() + 128);

    // The last frame's header in the sector (sector 80 of 100 frames of 417
    // bytes): the bytes an Info frame states end the frames, and the ID3v1
    // tag after them is found.
    tb::Mp3Spec last = info;
    last.id3v1 = true;
    const Bytes ended = tb::Mp3(last);
    EXPECT_EQ(MeasureWithGap(GetMp3Length, ended, 80, 1), ended.size() + 128);
    // The APE tag's header in the sector too (sector 82: the frames end at
    // 42,474 after an ID3v2 tag): its footer past it places it, and the
    // ID3v1 tag follows.
    tb::Mp3Spec ape = last;
    ape.id3Bytes = 774;
    ape.apeTag = true;
    const Bytes apeEnded = tb::Mp3(ape);
    EXPECT_EQ(MeasureWithGap(GetMp3Length, apeEnded, 82, 1), apeEnded.size() + 128);
    // Random bytes after the song, three frames past the sector (sector 78),
    // the song's last: they end where the Info frame says, or, without one,
    // on what is no frame.
    for (const tb::Mp3Spec& spec : {info, Frames(100)}) {
        Bytes followed = tb::Mp3(spec);
        tb::Append(followed, tb::Filler(4096, 9));
        EXPECT_EQ(MeasureWithGap(GetMp3Length, followed, 78, 1), 41700u + 128) << spec.info;
    }
}

// A song whose last frames lie in the unreadable sector ends in it as it
// did, and nothing of what follows is taken in: random bytes, or another
// song of the same stream at the next sector start (with an ID3v2 tag, or
// an Info frame alone), which is measured whole itself.
TEST_F(Mp3Finder, WhatFollowsASongEndingInAGapIsNotTakenIn) {
    const Bytes song = tb::Mp3(Frames(100));  // 41,700 bytes: the last header at 41,283 (sector 80)
    Bytes random = song;
    tb::Append(random, tb::Filler(65536, 9));
    EXPECT_EQ(MeasureWithGap(GetMp3Length, random, 80, 1), 81u * 512);
    EXPECT_EQ(MeasureWithGap(GetMp3Length, random, 80, 8), 81u * 512);
    tb::Mp3Spec tagged = Frames(100);
    tagged.id3Bytes = 2048;
    tb::Mp3Spec info = Frames(100);
    info.info = "Info";
    for (const tb::Mp3Spec& spec : {tagged, info}) {
        const Bytes next = tb::Mp3(spec);
        // The gap: the sector where the song ends (sector 81), or the 4 KiB
        // block of it (sectors 80 to 87); the next song right after it.
        for (const uint64_t nextAt : {82u * 512, 88u * 512}) {
            Bytes two = song;
            two.resize(nextAt);
            tb::Append(two, next);
            const uint32_t count = nextAt == 82u * 512 ? 1 : 8;
            const uint64_t bad = nextAt / 512 - count;
            EXPECT_EQ(MeasureWithGap(GetMp3Length, two, 0, 0), song.size() + 128);
            const uint32_t first = MeasureWithGap(GetMp3Length, two, bad, count);
            EXPECT_GE(first, (bad + 1) * 512) << spec.id3Bytes << " " << count << ": counted whole";
            EXPECT_LE(first, nextAt) << spec.id3Bytes << " " << count << ": the next song taken in";
            EXPECT_EQ(Measure(GetMp3Length, 8192 + nextAt), next.size() + 128) << spec.id3Bytes << " " << count;
        }
    }
}

TEST_F(Mp3Finder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Mp3(Frames(3000));
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetMp3Length, at), kept);
}

} // namespace
} // namespace cvt
