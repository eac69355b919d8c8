// The finders that take a file's length from its first sector.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

struct SectorCase {
    const char* what;
    SectorFinder finder;
    Bytes file;
    uint32_t expected;
};

void PrintTo(const SectorCase& c, std::ostream* os) { *os << c.what; }

class SectorFinders : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorFinders, LengthFromTheHeader) {
    const SectorCase& c = GetParam();
    EXPECT_EQ(FinderTest::MeasureSector(c.finder, c.file), c.expected) << c.what;
}

Bytes WithU32(Bytes b, size_t at, uint32_t v) {
    tb::PutU32(b, at, v);
    return b;
}

// Well-formed files are measured whole.
INSTANTIATE_TEST_SUITE_P(WholeFiles, SectorFinders,
    ::testing::Values(
        SectorCase{"ani", GetAniLength, tb::Riff("ACON", 5000, "anih"), 5000},
        SectorCase{"cdr", GetCdrLength, tb::Riff("CDR9", 70000, "vrsn"), 70000},
        SectorCase{"wav", GetWavLength, tb::Riff("WAVE", 44144, "fmt "), 44144},
        SectorCase{"avi with LIST first", GetAviLength, tb::Riff("AVI ", 300000, "LIST"), 300000},
        SectorCase{"3ds", Get3dsLength, tb::Mesh3ds(12345), 12345},
        SectorCase{"emf", GetEmfLength, tb::Emf(8888), 8888},
        SectorCase{"bmp", GetBmpLength, tb::Bmp(30054), 30054},
        SectorCase{"pst", GetPstLength, tb::Pst(271360), 271360},
        SectorCase{"hlp", GetHlpLength, tb::Hlp(40960), 40960},
        SectorCase{"chm", GetChmLength, tb::Chm(65000), 65000},
        SectorCase{"swf", GetSwfLength, tb::Swf(7777), 7777},
        SectorCase{"cab", GetCabLength, tb::Cab(20000), 20000},
        // The outer group's size does not count its own 8-byte header.
        SectorCase{"maya", GetMayaLength, tb::Maya(90000), 90000}));

// Rules that give more than the file: the placeable WMF gets 512 bytes
// on top of its word count; the 22-byte placeable header fits inside them.
INSTANTIATE_TEST_SUITE_P(Allowances, SectorFinders,
    ::testing::Values(
        SectorCase{"wmf of 1,000 words", GetWmfLength, WithU32(tb::Wmf(2022), 28, 1000), 2512},
        SectorCase{"wmf", GetWmfLength, tb::Wmf(4022), 2 * 2000 + 512}));

// What the headers say when they do not describe a whole file.
INSTANTIATE_TEST_SUITE_P(OddHeaders, SectorFinders,
    ::testing::Values(
        // An AVI whose first chunk is not "LIST" is still measured by its size field.
        SectorCase{"avi with JUNK first", GetAviLength, tb::Riff("AVI ", 300000, "JUNK"), 300000},
        SectorCase{"avi of another form", GetAviLength, tb::Riff("AVIX", 300000, "LIST"), 2048},
        SectorCase{"wav of size 0", GetWavLength, WithU32(tb::Riff("WAVE", 600, "fmt "), 4, 0), 8},
        SectorCase{"emf of size 0", GetEmfLength, WithU32(tb::Emf(600), 48, 0), 0},
        SectorCase{"maya without its form", GetMayaLength, [] {
            Bytes b = tb::Maya(600);
            b[8] = 'X';
            return b;
        }(), 2048}));

// Size fields near 2^32: the sums are clamped, never wrapped to a few bytes.
INSTANTIATE_TEST_SUITE_P(SizesNear4GiB, SectorFinders,
    ::testing::Values(
        SectorCase{"ani", GetAniLength, WithU32(tb::Riff("ACON", 600, "anih"), 4, 0xFFFFFFFC), 0xFFFFFFFF},
        SectorCase{"cdr", GetCdrLength, WithU32(tb::Riff("CDR9", 600, "vrsn"), 4, 0xFFFFFFF9), 0xFFFFFFFF},
        SectorCase{"wav", GetWavLength, WithU32(tb::Riff("WAVE", 600, "fmt "), 4, 0xFFFFFFFF), 0xFFFFFFFF},
        SectorCase{"avi", GetAviLength, WithU32(tb::Riff("AVI ", 600, "LIST"), 4, 0xFFFFFFF8), 0xFFFFFFFF},
        SectorCase{"avi just fitting", GetAviLength, WithU32(tb::Riff("AVI ", 600, "LIST"), 4, 0xFFFFFFF7), 0xFFFFFFFF},
        SectorCase{"wmf", GetWmfLength, WithU32(tb::Wmf(600), 28, 0x80000000), 0xFFFFFFFF},
        SectorCase{"cab", GetCabLength, WithU32(WithU32(tb::Cab(600), 8, 0xFFFFFF00), 48, 0x1000), 0xFFFFFFFF},
        SectorCase{"maya", GetMayaLength, [] {
            Bytes b = tb::Maya(600);
            tb::PutU32BE(b, 4, 0xFFFFFFFC);
            return b;
        }(), 0xFFFFFFFF}));

} // namespace
} // namespace cvt
