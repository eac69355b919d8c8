// NTFS names: conversion from 8-bit texts and its limits, lengths and
// copies, exact and case-blind comparison, index collation, and the default
// upcase table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsNames.h"

namespace {

// Takes exactly n units, so a terminator, or units past it, are included when a test asks for
// them.
std::u16string Name(const ntfschar* p, int n) { return std::u16string(p, p + n); }

// The build call takes the table size in bytes, two per unit, so this fills all kNtfsUpcaseUnits
// entries.
std::vector<ntfschar> DefaultTable() {
    std::vector<ntfschar> t(kNtfsUpcaseUnits);
    ntfs_upcase_table_build(t.data(), kNtfsUpcaseUnits * 2);
    return t;
}

TEST(NtfsNames, TextsBecomeNamesOfAtMost255Units) {
    // No call produces -9, so the check below shows the length was written.
    int length = -9;
    ntfschar* name = ntfs_str2ucs("$I30", &length);
    ASSERT_TRUE(name);
    EXPECT_EQ(4, length);
    // Five units are read so that the terminator falls inside the copy; the next line checks it.
    EXPECT_EQ(u"$I30", Name(name, 5).substr(0, 4));
    EXPECT_EQ(0, name[4]) << "copies are terminated";
    ntfs_ucsfree(name);

    name = ntfs_str2ucs("", &length);
    // An empty text returns the shared g_ntfs_empty_name rather than a new copy, and sets the
    // length to 0.
    EXPECT_EQ(g_ntfs_empty_name, name);
    EXPECT_EQ(0, length);
    length = 7;
    EXPECT_EQ(g_ntfs_empty_name, ntfs_str2ucs(nullptr, &length));
    EXPECT_EQ(7, length) << "an absent text leaves the length alone";
    ntfs_ucsfree(g_ntfs_empty_name);  // never freed

    // 255 units is the longest name accepted. One more returns null and sets kNtfsErrTooLong.
    name = ntfs_str2ucs(std::string(255, 'x').c_str(), &length);
    ASSERT_TRUE(name);
    EXPECT_EQ(255, length);
    ntfs_ucsfree(name);
    // Cleared first so the check below sees the value this call sets.
    g_ntfs_errno = 0;
    EXPECT_EQ(nullptr, ntfs_str2ucs(std::string(256, 'x').c_str(), &length));
    EXPECT_EQ(kNtfsErrTooLong, g_ntfs_errno);

    // Every byte becomes the unit of the same value.
    name = ntfs_str2ucs("\xC4\xE3", &length);
    ASSERT_TRUE(name);
    EXPECT_EQ(u"\u00C4\u00E3", Name(name, length));
    ntfs_ucsfree(name);
}

TEST(NtfsNames, ACallersBufferMustHoldTheTerminator) {
    // Six units are filled with 0x7777, while each call is told of at most five, so buf[5] shows
    // whether anything was written past them.
    ntfschar buf[6] = {0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777};
    ntfschar* out = buf;
    const struct {
        const char* text;
        int units;
        int result;
        int32_t error;
    } cases[] = {
        {"abcd", 5, 4, 0},
        {"abcde", 5, -1, kNtfsErrTooLong},
        {"a", 0, -1, kNtfsErrTooLong},
        {nullptr, 5, -1, kNtfsErrInvalid},
    };
    // "abcd" needs 4 units plus a terminator, which fits in 5, so it returns 4. "abcde" needs 6
    // and fails. With 0 units even "a" does not fit. A null text gives kNtfsErrInvalid.
    for (const auto& c : cases) {
        g_ntfs_errno = 0;
        EXPECT_EQ(c.result, ntfs_mbstoucs(c.text, &out, c.units)) << c.units;
        EXPECT_EQ(c.error, g_ntfs_errno);
        // The caller's buffer pointer is used as given and never replaced.
        EXPECT_EQ(buf, out);
        EXPECT_EQ(0x7777, buf[5]) << "written past the buffer";
    }
    EXPECT_EQ(u"abcd", Name(buf, 4));
    EXPECT_EQ(0, buf[4]);
    // A null pointer to the output buffer is refused with kNtfsErrInvalid.
    EXPECT_EQ(-1, ntfs_mbstoucs("a", nullptr, 0));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
}

TEST(NtfsNames, LengthsAndCopiesStopAtTheFirstZeroUnit) {
    const ntfschar abc[] = {'A', 'B', 'C', 0, 'D'};
    // Counting stops at the zero at index 2 or at the maximum, whichever comes first. A null
    // string counts 0.
    EXPECT_EQ(3u, ntfs_ucsnlen(abc, 10));
    EXPECT_EQ(2u, ntfs_ucsnlen(abc, 2));
    EXPECT_EQ(0u, ntfs_ucsnlen(nullptr, 10));
    // The copy takes the same units ntfs_ucsnlen counts and is terminated; the u16string
    // constructors below rely on that terminator.
    ntfschar* copy = ntfs_ucsndup(abc, 10);
    ASSERT_TRUE(copy);
    EXPECT_EQ(u"ABC", std::u16string(copy));
    ntfs_ucsfree(copy);
    copy = ntfs_ucsndup(abc, 2);
    ASSERT_TRUE(copy);
    EXPECT_EQ(u"AB", std::u16string(copy));
    ntfs_ucsfree(copy);
}

TEST(NtfsNames, ComparisonAndCollation) {
    const std::vector<ntfschar> up = DefaultTable();
    const struct {
        std::u16string a, b;
        bool ignoreCase;
        int collate;
        bool equal;
    } cases[] = {
        {u"abc", u"ABD", true, -1, false},
        {u"abc", u"ABC", true, 0, true},
        {u"abc", u"ABC", false, 1, false},  // 'a' sorts after 'A' when case counts
        {u"ab", u"abc", true, -1, false},   // a prefix is never equal and sorts first
        {u"abc", u"ab", false, 1, false},
        {u"b", u"a", true, 1, false},
        {u"", u"", false, 0, true},
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", true, 0, true},
        {u"\u044F", u"\u042F", true, 0, true},  // Cyrillic ya
        {u"\xFFFF", u"\x0001", true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        const auto la = static_cast<uint32_t>(c.a.size()), lb = static_cast<uint32_t>(c.b.size());
        EXPECT_EQ(c.collate, ntfs_names_collate(c.a.data(), la, c.b.data(), lb, 2, c.ignoreCase, up.data(),
                                                kNtfsUpcaseUnits));
        // Swapping the names must negate the result, so collation returns exactly -1, 0 or 1 in
        // these cases.
        EXPECT_EQ(-c.collate, ntfs_names_collate(c.b.data(), lb, c.a.data(), la, 2, c.ignoreCase, up.data(),
                                                 kNtfsUpcaseUnits));
        EXPECT_EQ(c.equal, ntfs_names_are_equal(c.a.data(), la, c.b.data(), lb, c.ignoreCase, up.data(),
                                                kNtfsUpcaseUnits));
    }
    // A short table leaves the units above it as they are.
    EXPECT_EQ(1, ntfs_names_collate(u"\u00E9", 1, u"\u00C9", 1, 0, true, up.data(), 0x80));
    EXPECT_EQ(0, ntfs_ucsncasecmp(u"ab\0x", u"AB\0y", 4, up.data(), kNtfsUpcaseUnits)) << "ends at a zero unit";
    EXPECT_EQ(0, ntfs_ucsncmp(u"ab\0x", u"ab\0y", 4));
    // 'x' is below 'y' at the third unit, giving -1. Comparing only two units finds the strings
    // equal.
    EXPECT_EQ(-1, ntfs_ucsncmp(u"abx", u"aby", 3));
    EXPECT_EQ(0, ntfs_ucsncmp(u"abx", u"aby", 2));
}

TEST(NtfsNames, DefaultUpcaseTable) {
    const std::vector<ntfschar> up = DefaultTable();
    const std::pair<ntfschar, ntfschar> cases[] = {
        {0x0061, 0x0041}, {0x007A, 0x005A}, {0x007B, 0x007B}, {0x0041, 0x0041}, {0x00E0, 0x00C0},
        {0x00F7, 0x00F7}, {0x00FE, 0x00DE}, {0x00FF, 0x0178}, {0x0100, 0x0100}, {0x0101, 0x0100},
        {0x012F, 0x012E}, {0x0178, 0x0178}, {0x017A, 0x0179}, {0x03C2, 0x03A3}, {0x03C3, 0x03A3},
        {0x0430, 0x0410}, {0x0451, 0x0401}, {0x1F70, 0x1FBA}, {0x2170, 0x2160}, {0x24D0, 0x24B6},
        {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0xFF5B, 0xFF5B}, {0x01DD, 0x018E}, {0x4E2D, 0x4E2D},
        {0xFFFF, 0xFFFF},
    };
    // Each unit indexes the table directly. 0x00FF maps to 0x0178 and 0x01DD to 0x018E, far from
    // their own values, while 0x00F7, 0x4E2D and 0xFFFF stay as they are.
    for (const auto& c : cases) EXPECT_EQ(c.second, up[c.first]) << std::hex << static_cast<unsigned>(c.first);
    int changed = 0;
    // Counts the entries that differ from their own index; more than 500 shows far more than the
    // ASCII letters are upcased.
    for (uint32_t c = 0; c < kNtfsUpcaseUnits; ++c) changed += up[c] != c;
    EXPECT_GT(changed, 500);

    // A table shorter than the whole gets what fits and nothing beyond it.
    std::vector<ntfschar> small(0x90, 0x7777);
    ntfs_upcase_table_build(small.data(), 0x80 * 2);
    EXPECT_EQ(0x41, small[0x61]);
    EXPECT_EQ(0x7F, small[0x7F]);
    EXPECT_EQ(std::vector<ntfschar>(0x10, 0x7777), std::vector<ntfschar>(small.begin() + 0x80, small.end()));
}

} // namespace
