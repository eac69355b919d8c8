// Compound files (doc, xls, ppt, vsd, max, msi): header, FAT and DIFAT.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using CompoundFileFinder = FinderTest;

tb::CompoundFileSpec CompoundOf(uint32_t sectorBytes, uint32_t streamSectors, bool freeHole = false) {
    tb::CompoundFileSpec s;
    s.sectorBytes = sectorBytes;
    s.streamSectors = streamSectors;
    s.freeHole = freeHole;
    return s;
}

TEST_F(CompoundFileFinder, MeasuresFilesOfOneAndSeveralFatSectorsWhole) {
    for (uint32_t stream : {8u, 100u, 126u, 127u, 300u, 5000u}) {
        const Bytes file = tb::OleFile(CompoundOf(512, stream));
        EXPECT_EQ(MeasureFile(GetOleLength, file), file.size()) << stream << " stream sectors";
    }
}

// One FAT sector whose 10th entry is the first free one: the header and
// nine sectors.
TEST_F(CompoundFileFinder, OneFatSectorUpToItsFirstFreeEntry) {
    const Bytes file = tb::OleFile(CompoundOf(512, 7));  // directory, 7 stream sectors, the FAT sector
    ASSERT_EQ(file.size(), 5120u);
    EXPECT_EQ(MeasureFile(GetOleLength, file), 5120u);
    Image(1 << 20, {{4096, file}});
    EXPECT_EQ(CountUsedOleFatEntries(*device, 4096 + 512 * (1 + 8)), 9u);
}

// A free entry before the last used one (a stream deleted from the middle)
// must not end the file there.
TEST_F(CompoundFileFinder, FreeEntryInTheMiddleDoesNotCutTheFileShort) {
    const Bytes file = tb::OleFile(CompoundOf(512, 40, true));
    EXPECT_EQ(MeasureFile(GetOleLength, file), file.size());
}

// 200 FAT sectors (91 of them listed in a DIFAT sector): the count alone
// gives 200 × 65,536 bytes, which is kept when the FAT is not full ...
TEST_F(CompoundFileFinder, ManyFatSectorsGiveTheCountTimes65536) {
    const Bytes file = tb::OleFile(CompoundOf(512, 25300));
    ASSERT_EQ(plm::ByteView(file.data(), 512).u32(44), 200u);
    ASSERT_LT(file.size(), 13107200u);
    EXPECT_EQ(MeasureFile(GetOleLength, file, 8192, 512 * 1024), 13107200u);
}

// ... and the file is measured whole when its FAT is full to the last entry
// (the count alone would leave off the last sector).
TEST_F(CompoundFileFinder, FullFatWithDifatIsMeasuredWhole) {
    const Bytes file = tb::OleFile(CompoundOf(512, 25600 - 202));
    ASSERT_EQ(plm::ByteView(file.data(), 512).u32(44), 200u);
    ASSERT_EQ(file.size(), 13107712u);
    EXPECT_EQ(MeasureFile(GetOleLength, file, 8192, 512 * 1024), file.size());
}

// Version 4 files have 4,096-byte sectors.
TEST_F(CompoundFileFinder, FourKilobyteSectors) {
    for (uint32_t stream : {4u, 1020u, 1500u}) {
        const Bytes file = tb::OleFile(CompoundOf(4096, stream));
        EXPECT_EQ(MeasureFile(GetOleLength, file), file.size()) << stream << " stream sectors";
    }
}

TEST_F(CompoundFileFinder, HeaderWithoutFatSectors) {
    Bytes file = tb::OleFile(CompoundOf(512, 8));
    tb::PutU32(file, 44, 0);
    EXPECT_EQ(MeasureFile(GetOleLength, file), 65536u);
}

// A count near 2^32 neither wraps nor reads past the device: the length
// stops at the device's end.
TEST_F(CompoundFileFinder, HugeFatCountEndsAtTheDeviceEnd) {
    Bytes file = tb::OleFile(CompoundOf(512, 8));
    tb::PutU32(file, 44, 0xFFFFFFF0);
    tb::PutU32(file, 68, 0x7FFFFFFF);  // a DIFAT sector far past the end
    tb::PutU32(file, 72, 0xFFFFFFFF);
    Image(64 * 1024, {{8192, file}});
    EXPECT_EQ(Measure(GetOleLength, 8192), 64u * 1024 - 8192);
}

// The file runs past the end of the device: what the device holds of it.
TEST_F(CompoundFileFinder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::OleFile(CompoundOf(512, 300));
    const uint64_t at = 8192, kept = 100 * 512;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetOleLength, at), kept);
}

} // namespace
} // namespace cvt
