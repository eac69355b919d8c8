// Headers whose sizes are chosen so that adding them to the walk's position
// would wrap 64 bits and lead the walk back to a record it has already
// passed, and compound files whose DIFAT chain loops between sectors far
// apart. Every walk must end, and a length past 4 GiB is answered as the
// device's end, never as the few bytes a wrapped sum leaves.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using FinderWrapAround = FinderTest;

constexpr uint64_t kAt = 8192;

void PutLe(Bytes& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBe(Bytes& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
void PutText(Bytes& b, size_t at, const char* text) {
    for (size_t i = 0; text[i]; ++i) PutLe(b, at + i, static_cast<uint8_t>(text[i]), 1);
}

// A RAR file block with the large-file flag whose 64-bit data size brings
// the walk back to the block itself.
TEST_F(FinderWrapAround, RarBlockSizeWrappingBackToItself) {
    Bytes file;
    PutText(file, 0, "Rar!\x1A\x07");  // marker block: type 72, 7 bytes
    PutLe(file, 6, 0, 1);
    // Archive header: type 73, 13 bytes.
    PutLe(file, 7 + 2, 0x73, 1);
    PutLe(file, 7 + 5, 13, 2);
    PutLe(file, 19, 0, 1);
    // File block at 20: 36-byte header, data size 2^64 - 36.
    PutLe(file, 20 + 2, 0x74, 1);
    PutLe(file, 20 + 3, 0x8100, 2);
    PutLe(file, 20 + 5, 36, 2);
    PutLe(file, 20 + 7, 0xFFFFFFDC, 4);
    PutLe(file, 20 + 32, 0xFFFFFFFF, 4);
    PutLe(file, 20 + 35, 0, 1);
    const uint32_t length = MeasureFile(GetRarLength, file);
    EXPECT_EQ(length, imageBytes - kAt);
}

// Two boxes: the second's 64-bit size brings the walk back to the first.
TEST_F(FinderWrapAround, MediaBoxSizeWrappingBackToTheFirstBox) {
    for (const char* brand : {"MSNV", "3gp4"}) {
        Bytes file;
        PutBe(file, 0, 16, 4);
        PutText(file, 4, "ftyp");
        PutText(file, 8, brand);
        PutBe(file, 12, 0, 4);
        PutBe(file, 16, 1, 4);
        PutText(file, 20, "free");
        PutBe(file, 24, 0 - uint64_t(16), 8);
        const DeviceFinder finder = brand[0] == 'M' ? GetMp4Length : Get3gpLength;
        const uint32_t length = MeasureFile(finder, file);
        EXPECT_EQ(length, imageBytes - kAt) << brand;
    }
}

// Two top-level objects after the ASF header: the second's size leads back
// to the first.
TEST_F(FinderWrapAround, AsfObjectSizeWrappingBackToTheFirstObject) {
    static const uint8_t kHeaderObject[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const uint8_t kDataObject[] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    Bytes file(kHeaderObject, kHeaderObject + 16);
    PutLe(file, 16, 30, 8);  // a header with no objects
    PutLe(file, 24, 0, 6);
    file.insert(file.end(), kDataObject, kDataObject + 16);
    PutLe(file, 46, 24, 8);
    file.insert(file.end(), kDataObject, kDataObject + 16);
    PutLe(file, 70, 0 - uint64_t(24), 8);
    const uint32_t length = MeasureFile(GetWmaLength, file);
    EXPECT_EQ(length, imageBytes - kAt);
}

// A compound file header counting 2^32 - 1 FAT sectors whose DIFAT chain
// hops between two sectors more than a window apart, for ever.
TEST_F(FinderWrapAround, CompoundFileDifatChainLoopingBetweenFarSectors) {
    static const uint8_t kMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    constexpr uint32_t kFar = 2000;  // file sector 2000: 1,024,512 bytes in
    Bytes file(kMagic, kMagic + 8);
    PutLe(file, 30, 9, 2);             // 512-byte sectors
    PutLe(file, 44, 0xFFFFFFFF, 4);    // FAT sectors
    PutLe(file, 68, 0, 4);             // first DIFAT sector
    PutLe(file, 72, 0xFFFFFFFF, 4);    // DIFAT sectors
    for (uint32_t i = 0; i < 109; ++i) PutLe(file, 76 + 4 * i, 1, 4);
    PutLe(file, 512 + 127 * 4, kFar, 4);                 // DIFAT sector 0 -> kFar
    PutLe(file, 512 * (kFar + 1) + 127 * 4, 0, 4);       // kFar -> 0
    PutLe(file, 512 * (kFar + 2) - 1, 0, 1);
    const uint32_t length = MeasureFile(GetOleLength, file);
    EXPECT_EQ(length, imageBytes - kAt);
}

// 4,096 chained directories, each naming the same strip arrays of 2^20
// entries: the arrays are read for a few directories, not for every one.
TEST_F(FinderWrapAround, TiffDirectoriesAllNamingTheSameHugeStripArrays) {
    constexpr uint32_t kDirectories = 4096;
    constexpr uint32_t kStrips = 1u << 20;
    constexpr uint32_t kDirectoryBytes = 2 + 2 * 12 + 4;
    constexpr uint32_t kArrays = 176128;  // past the directories
    Bytes file;
    PutText(file, 0, "II*");
    PutLe(file, 3, 0, 1);
    PutLe(file, 4, 8, 4);
    for (uint32_t k = 0; k < kDirectories; ++k) {
        const size_t d = 8 + size_t(k) * kDirectoryBytes;
        PutLe(file, d, 2, 2);
        for (uint32_t e = 0; e < 2; ++e) {
            PutLe(file, d + 2 + 12 * e, e == 0 ? 273 : 279, 2);  // strip offsets, strip byte counts
            PutLe(file, d + 4 + 12 * e, 4, 2);
            PutLe(file, d + 6 + 12 * e, kStrips, 4);
            PutLe(file, d + 10 + 12 * e, kArrays, 4);
        }
        PutLe(file, d + 26, k + 1 < kDirectories ? d + kDirectoryBytes : 0, 4);
    }
    ASSERT_LT(file.size(), kArrays);
    EXPECT_EQ(MeasureFile(GetTifLength, file, kAt, 5u << 20), kArrays + 4ull * kStrips);
}

} // namespace
} // namespace cvt
