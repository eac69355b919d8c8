// Standard MIDI files: the header chunk and the track chunks.
#include <algorithm>

#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using MidiFinder = FinderTest;

// Two tracks of 100 and 200 bytes: 14 + 108 + 208.
TEST_F(MidiFinder, TwoTracks) {
    const Bytes file = tb::Midi({100, 200});
    ASSERT_EQ(file.size(), 330u);
    EXPECT_EQ(MeasureFile(GetMidiLength, file), 330u);
}

// A chunk of another id among the tracks is stepped over; after the last
// track, chunk-like text that follows the file is not taken.
TEST_F(MidiFinder, OtherChunksAmongTheTracks) {
    const Bytes file = tb::Midi({100, 5000, 40}, true);
    Bytes after = {'T', 'E', 'X', 'T', 0, 0, 0x10, 0};
    after.resize(600, 'a');
    Image(8192 + file.size() + 8192, {{8192, file}, {8192 + file.size(), after}});
    EXPECT_EQ(Measure(GetMidiLength, 8192), file.size());
}

TEST_F(MidiFinder, ChunkHeadersStraddlingTheWindowEnd) {
    for (uint64_t k = 1; k <= 10; ++k) {
        const Bytes file = tb::Midi({uint32_t(kWindow - k - 22), 300});
        EXPECT_EQ(MeasureFile(GetMidiLength, file, 4096, 4096), file.size()) << "track at window end - " << k;
    }
}

// An unreadable sector or 4 KiB block costs the file only those sectors,
// on a track's data or on a track's header: past it the walk takes up the
// next track, or, on the last track's header, reads that track's events to
// its end. Where they do not read as events (the builder's tracks), the walk
// ends in it as before.
TEST_F(MidiFinder, UnreadableSectorsCostOnlyThemselves) {
    Bytes type0 = tb::Midi({40000});
    type0[9] = 0;  // format 0: one track
    const std::vector<uint32_t> tracks = {1002, 3000, 2000, 9000, 700, 4000, 6000, 300, 5000};
    const Bytes type1 = tb::Midi(tracks);
    ExpectGapsCostNothing(GetMidiLength, type0, type0.size(), type0.size(), "type 0");
    ExpectGapsCostNothing(GetMidiLength, type1, type1.size(), type1.size(), "type 1");
    // An ordinary writer's file of three tracks: the sector and the block at
    // its half hold the last track's header.
    const Bytes written = Sample("tracks.mid");
    ExpectGapsCostNothing(GetMidiLength, written, written.size(), written.size(), "abc2midi");
    // Each track's header. Where no header reads after the gap (the last
    // track's lay in it), the walk ends in the first sector of the gap that
    // held one.
    std::vector<uint64_t> headers = {14};
    for (size_t k = 0; k + 1 < tracks.size(); ++k) headers.push_back(headers.back() + 8 + tracks[k]);
    std::vector<size_t> every(headers.size());
    for (size_t k = 0; k < every.size(); ++k) every[k] = k;
    ExpectLostHeadersCostOnlyTheGap(GetMidiLength, type1, type1.size(), headers, 8, every);
}

TEST_F(MidiFinder, TruncatedAndHugeTracks) {
    const Bytes file = tb::Midi({300000, 300000});
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetMidiLength, at), kept);
    Bytes huge = tb::Midi({100});
    tb::PutU32BE(huge, 18, 0xFFFFFFF0);
    Image(1 << 20, {{at, huge}});
    EXPECT_EQ(Measure(GetMidiLength, at), (1u << 20) - at);
}

} // namespace
} // namespace cvt
