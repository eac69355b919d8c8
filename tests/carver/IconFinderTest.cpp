// Icons and cursors: the directory's image sizes and offsets.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using IconFinder = FinderTest;

// Two images of 1,128 and 4,264 bytes, the first at 38: 38 + 5,392.
TEST_F(IconFinder, ImagesAfterTheDirectory) {
    const Bytes icon = tb::IconFile(1, {1128, 4264});
    ASSERT_EQ(icon.size(), 5430u);
    EXPECT_EQ(MeasureFile(GetIcoLength, icon), 5430u);
    const Bytes cursor = tb::IconFile(2, {1128, 4264});
    EXPECT_EQ(MeasureFile(GetCurLength, cursor), 5430u);
}

TEST_F(IconFinder, LargeIconsAndImagesOutOfOrderAreMeasuredWhole) {
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<uint32_t> seventy(70, 1200);
    const Case cases[] = {
        {"images summing to 500,000 bytes", tb::IconFile(1, {270376, 229624})},
        {"space between the images", [] {
             Bytes b = tb::IconFile(1, {1000, 3000});
             b.insert(b.begin() + 38 + 1000, 512, 0);
             tb::PutU32(b, 6 + 16 + 12, 38 + 1000 + 512);
             return b;
         }()},
        {"70 images: the directory runs past 1,024 bytes", tb::IconFile(1, seventy)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeasureFile(GetIcoLength, c.file), c.file.size()) << c.what;
        Bytes cursor = c.file;
        cursor[2] = 2;
        EXPECT_EQ(MeasureFile(GetCurLength, cursor), cursor.size()) << c.what;
    }
}

// Images stored in the reverse order of their entries: the first entry's
// offset plus the sizes reaches past the file, and is kept.
TEST_F(IconFinder, ImagesInReverseOrderKeepTheSum) {
    const Bytes icon = tb::IconFile(1, {1000, 3000, 5000}, true);
    ASSERT_EQ(icon.size(), 9054u);
    EXPECT_EQ(MeasureFile(GetIcoLength, icon), 8054u + 9000);
}

// Entries that do not describe images after the directory: the first
// offset plus the sum of the sizes, 409,600 when the sum is larger.
TEST_F(IconFinder, InconsistentEntriesKeepTheSum) {
    Bytes icon = tb::IconFile(1, {1000, 2000});
    tb::PutU32(icon, 6 + 16 + 12, 3);  // the second image inside the directory
    EXPECT_EQ(MeasureFile(GetIcoLength, icon), 38u + 3000);
    Bytes big = tb::IconFile(1, {270376, 200000, 1000});
    tb::PutU32(big, 6 + 32 + 8, 0);  // the third image has no size
    EXPECT_EQ(MeasureFile(GetIcoLength, big), 409600u);
}

// The largest image an entry can describe is 256 x 256 pixels of 32 bits
// with its mask: 270,376 bytes (a width or height byte of 0 means 256). A
// directory whose entries claim more is no icon or cursor: five entries of
// up to 3.5 GB, met inside a document, are not carved.
TEST_F(IconFinder, ImagesNoEntryCanDescribeAreNoFile) {
    Bytes largest = tb::IconFile(1, {270376});
    largest[6] = 0;
    largest[7] = 0;
    EXPECT_EQ(MeasureFile(GetIcoLength, largest), largest.size());
    for (uint8_t type : {1, 2}) {
        Bytes one = tb::IconFile(type, {1000, 270377});
        EXPECT_EQ(MeasureFile(type == 1 ? GetIcoLength : GetCurLength, one), 0u) << int(type);
        Bytes five = tb::IconFile(type, {1000, 2000, 3000, 4000, 5000});
        for (int i = 0; i < 5; ++i) tb::PutU32(five, 6 + 16 * i + 8, 0xD0000000u + i * 0x1000000u);
        EXPECT_EQ(MeasureFile(type == 1 ? GetIcoLength : GetCurLength, five), 0u) << int(type);
    }
}

// A plane count above 1, or a first image offset of 64 KiB or more (the
// high bytes at 20 and 21): 2,048. A plane count of 1 is an ordinary icon's.
TEST_F(IconFinder, NonZeroReservedBytesGive2048) {
    Bytes icon = tb::IconFile(1, {1000});
    icon[10] = 1;
    EXPECT_EQ(MeasureFile(GetIcoLength, icon), 22u + 1000);
    icon[10] = 2;
    EXPECT_EQ(MeasureFile(GetIcoLength, icon), 2048u);
    Bytes cursor = tb::IconFile(2, {1000});
    cursor[10] = 1;  // a cursor's hot-spot column
    EXPECT_EQ(MeasureFile(GetCurLength, cursor), 2048u);
}

// A directory of no images is no file.
TEST_F(IconFinder, NoImagesIsNoFile) {
    Bytes icon = tb::IconFile(1, {1000});
    icon[4] = 0;
    EXPECT_EQ(MeasureFile(GetIcoLength, icon), 0u);
}

} // namespace
} // namespace cvt
