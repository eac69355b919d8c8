#include <gtest/gtest.h>

#include <cstddef>

#include "common/CompareNoCase.h"

struct CompareCase {
    const char* a;
    const char* b;
    size_t n;
    bool equal;
};

class CompareNoCaseN_ : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareNoCaseN_, Table) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(c.equal, CompareNoCaseN(c.a, c.b, c.n)) << c.a << " / " << c.b << " over " << c.n;
    EXPECT_EQ(c.equal, CompareNoCaseN(c.b, c.a, c.n)) << "symmetry";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareNoCaseN_,
    ::testing::Values(
        CompareCase{"NTFS    ", "ntfs", 4, true},          // file-system names
        CompareCase{"FAT32   ", "fat32", 5, true},
        CompareCase{"FAT16", "FAT32", 5, false},
        CompareCase{"FILE0", "file", 4, true},            // record signature
        CompareCase{"FILE", "BAAD", 4, false},
        CompareCase{"[Content_Types].xml", "[content_types].XML", 18, true},
        CompareCase{"abc", "abd", 2, true},               // only n characters count
        CompareCase{"abc", "abd", 3, false},
        CompareCase{"abc", "abc", 0, true},
        CompareCase{"ab", "abc", 3, false},               // one ends first
        CompareCase{"ab\0x", "ab\0y", 4, true},           // nothing after a common end is read
        CompareCase{"co-op", "coop", 5, false},           // punctuation counts
        CompareCase{"\xC8\xED\xBC\xFE", "\xC8\xED\xBC\xFE", 4, true},  // "软件" in GBK
        // GBK characters whose trail bytes differ only as 'A' and 'a' are
        // two different characters: no case folding inside a character.
        CompareCase{"\x81\x41", "\x81\x61", 2, false},
        CompareCase{"\x81\x41Z", "\x81\x41z", 3, true}));

TEST(CompareNoCaseN, NullTextsNeverMatchUnlessNothingIsCompared) {
    EXPECT_FALSE(CompareNoCaseN(nullptr, "a", 1));
    EXPECT_TRUE(CompareNoCaseN(nullptr, nullptr, 0));
}
