// Standard MIDI files: the header chunk and the track chunks.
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
