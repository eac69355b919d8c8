// ASF files (wma, wmv): the file properties object, or the top-level objects.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using AsfFinder = FinderTest;

tb::AsfSpec AsfOf(uint32_t padding, uint32_t data, bool sizeKnown = true, bool index = true) {
    tb::AsfSpec s;
    s.headerPadding = padding;
    s.dataBytes = data;
    s.fileSizeKnown = sizeKnown;
    s.index = index;
    return s;
}

TEST_F(AsfFinder, FileSizeOfTheFilePropertiesObject) {
    for (DeviceFinder finder : {GetWmaLength, GetWmvLength}) {
        const Bytes first = tb::Asf(AsfOf(0, 30000));
        EXPECT_EQ(MeasureFile(finder, first), first.size());
        // A header longer than 64 KB (a picture before the file properties).
        const Bytes longHeader = tb::Asf(AsfOf(150000, 30000));
        EXPECT_EQ(MeasureFile(finder, longHeader), longHeader.size());
    }
}

// No file size (a file written for broadcast): the header, data and index
// objects are walked.
TEST_F(AsfFinder, WithoutFileSizeTheObjectsAreWalked) {
    const Bytes file = tb::Asf(AsfOf(100, 500000, false));
    EXPECT_EQ(MeasureFile(GetWmaLength, file), file.size());
    const Bytes noIndex = tb::Asf(AsfOf(0, 5000, false, false));
    EXPECT_EQ(MeasureFile(GetWmaLength, noIndex), noIndex.size());
}

// An object of size 0 before the file properties ends the walk, which then
// finds nothing: 2,000,000 bytes.
TEST_F(AsfFinder, ObjectOfSizeZeroEndsTheWalk) {
    Bytes file = tb::Asf(AsfOf(100, 5000));
    tb::PutU64(file, 30 + 16, 0);
    tb::PutU64(file, 16, 0);  // and no header size to walk the top level by
    EXPECT_EQ(MeasureFile(GetWmaLength, file), 2000000u);
}

} // namespace
} // namespace cvt
