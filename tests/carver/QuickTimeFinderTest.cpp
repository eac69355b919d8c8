// QuickTime and ISO media files (mov, mp4, 3gp4): the top-level boxes.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using QuickTimeFinder = FinderTest;

TEST_F(QuickTimeFinder, Mp4BoxesAreWalked) {
    struct Case {
        const char* what;
        std::vector<tb::Box> boxes;
    };
    const Case cases[] = {
        {"moov and mdat", {{"moov", 5000}, {"mdat", 300000}}},
        {"names in capitals", {{"MOOV", 5000}, {"free", 8}, {"mdat", 3000}}},
        {"a top-level meta box", {{"moov", 5000}, {"meta", 700}, {"mdat", 3000}}},
        {"a 64-bit size", {{"moov", 5000}, {"mdat", 900000, true}}},
        {"fragments", {{"moov", 900}, {"moof", 300}, {"mdat", 40000}, {"moof", 300}, {"mdat", 40000}, {"mfra", 50}}},
    };
    for (const Case& c : cases) {
        const Bytes mp4 = tb::Mp4("ftypMSNV", c.boxes);
        EXPECT_EQ(MeasureFile(GetMp4Length, mp4), mp4.size()) << c.what;
        const Bytes gp = tb::Mp4("ftyp3gp4", c.boxes);
        EXPECT_EQ(MeasureFile(Get3gpLength, gp), gp.size()) << c.what;
    }
}

TEST_F(QuickTimeFinder, Mp4OfAnotherBrandAndUnknownBoxes) {
    EXPECT_EQ(MeasureFile(GetMp4Length, tb::Mp4("ftypisom", {{"moov", 500}})), 409600u);
    // A box of a name not followed ends the walk before it.
    EXPECT_EQ(MeasureFile(GetMp4Length, tb::Mp4("ftypMSNV", {{"moov", 500}, {"zzzz", 800}})), 24u + 500);
    // A box that runs to the file's end (size 0) cannot be measured: the walk ends before it.
    Bytes open = tb::Mp4("ftypMSNV", {{"moov", 500}, {"mdat", 800}});
    tb::PutU32BE(open, 524, 0);
    EXPECT_EQ(MeasureFile(GetMp4Length, open), 524u);
}

TEST_F(QuickTimeFinder, BoxHeadersStraddlingTheWindowEnd) {
    for (uint64_t k = 1; k <= 16; ++k) {
        const Bytes file = tb::Mp4("ftypMSNV", {{"mdat", kWindow - k - 24}, {"moov", 1000}, {"mdat", 64, true}});
        EXPECT_EQ(MeasureFile(GetMp4Length, file, 4096, 4096), file.size()) << "box at window end - " << k;
    }
}

TEST_F(QuickTimeFinder, TruncatedAndHugeBoxes) {
    const Bytes file = tb::Mp4("ftypMSNV", {{"moov", 3000}, {"mdat", 900000}});
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetMp4Length, at), kept);
    Bytes huge = tb::Mp4("ftypMSNV", {{"mdat", 5000}});
    tb::PutU32BE(huge, 24, 0xFFFFFFF8);
    Image(1 << 20, {{at, huge}});
    EXPECT_EQ(Measure(GetMp4Length, at), (1u << 20) - at);
}

// The skip atom and the two atoms after it; more atoms are walked as well.
TEST_F(QuickTimeFinder, MovAfterItsSkipAtom) {
    const Bytes two = tb::Mov({{"mdat", 200000}, {"moov", 3000}});
    EXPECT_EQ(MeasureFile(GetMovLength, two), two.size());
    const Bytes four = tb::Mov({{"wide", 8}, {"mdat", 200000}, {"moov", 3000}, {"free", 100}});
    EXPECT_EQ(MeasureFile(GetMovLength, four), four.size());
    // The second atom's size field across a 1,024-byte boundary is read whole.
    const Bytes odd = tb::Mov({{"mdat", 1022 - 440}, {"moov", 3000}});
    EXPECT_EQ(MeasureFile(GetMovLength, odd), odd.size());
}

TEST_F(QuickTimeFinder, MovOtherwise) {
    Bytes notSkip = tb::Mov({{"mdat", 2000}});
    notSkip[7] = 'X';
    EXPECT_EQ(MeasureFile(GetMovLength, notSkip), 2048u);
    Bytes huge = tb::Mov({{"mdat", 2000}, {"moov", 100}});
    tb::PutU32BE(huge, 440, 0xFFFFF000);
    EXPECT_EQ(MeasureFile(GetMovLength, huge), 512u);
}

} // namespace
} // namespace cvt
