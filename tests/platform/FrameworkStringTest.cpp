// CString works on GBK texts by characters: a trail byte that happens to equal
// '\\' or a letter never matches or changes case on its own.
#include <gtest/gtest.h>

#include "platform/framework/Afx.h"

namespace {

// "淺" is 0x9C 0x5C in GBK: its second byte is a backslash.
const char* const kTrailBackslash = "淺";

// The path's bytes run 'D' ':' '\\' at 0 to 2, then the two-byte character at 3 and 4 (byte 4
// being a backslash), then '\\' at 5, so the expected positions 2 and 5 only come out if byte 4 is
// never taken for a separator.
TEST(FrameworkString, SearchesStepOverDoubleByteCharacters) {
    // Checks the premise of the whole test: if this literal were not stored as GBK, the trail byte
    // would differ and the checks below would prove nothing.
    ASSERT_EQ('\\', kTrailBackslash[1]);
    CString path = CString("D:\\") + kTrailBackslash + "\\a.txt";
    EXPECT_EQ(2, path.Find('\\'));
    EXPECT_EQ(5, path.ReverseFind('\\'));
    // Starting at index 3, the lead byte, the search has to step over the whole pair and land on
    // the real backslash at 5.
    EXPECT_EQ(5, path.Find('\\', 3));
    EXPECT_EQ(2, path.FindOneOf("\\/"));
    EXPECT_EQ(-1, CString(kTrailBackslash).Find('\\'));
    // The string search must reject the trail byte in the same way as the single-character search.
    EXPECT_EQ(-1, CString(kTrailBackslash).Find("\\"));

    CString replaced = path;
    // Two replacements, not three: the trail backslash stays inside its character, so the
    // character is kept intact.
    EXPECT_EQ(2, replaced.Replace('\\', '/'));
    EXPECT_EQ(CString("D:/") + kTrailBackslash + "/a.txt", replaced);
    CString removed = path;
    EXPECT_EQ(2, removed.Remove('\\'));
    EXPECT_EQ(CString("D:") + kTrailBackslash + "a.txt", removed);
    CString spanned = path;
    // SpanExcluding returns the prefix before the first byte from the set, here "D:".
    EXPECT_EQ(CString("D:"), spanned.SpanExcluding("\\"));
}

// The trail byte 'a' of the middle character must come through MakeUpper and MakeLower unchanged,
// while the ASCII letters on either side change case.
TEST(FrameworkString, CaseChangesTouchOnlySingleByteLetters) {
    // "乤" is 0x81 0x61: its trail byte is 'a'.
    CString text = CString("ntfs") + "乤" + "Fat32";
    CString upper = text;
    upper.MakeUpper();
    EXPECT_EQ(CString("NTFS") + "乤" + "FAT32", upper);
    CString lower = upper;
    lower.MakeLower();
    EXPECT_EQ(CString("ntfs") + "乤" + "fat32", lower);
    EXPECT_EQ(0, CString("Created Time").CompareNoCase("created time"));
    // Two distinct double-byte characters must still compare unequal when case is ignored.
    EXPECT_NE(0, CString("乤").CompareNoCase("乄"));
}

TEST(FrameworkString, FormatTakesTheSystemsSixtyFourBitConversions) {
    CString s;
    // 3000000000 does not fit in 32 bits, so a conversion that read only 32 bits would print a
    // different third number.
    s.Format("%I64d:%I64d:%I64d", 1LL, 2LL, 3000000000LL);
    EXPECT_STREQ("1:2:3000000000", s);
    s.Format("%llu %s %d%%", 18446744073709551615ULL, "扫描", 42);
    EXPECT_STREQ("18446744073709551615 扫描 42%", s);
    CString big;
    // Output of 5000 characters must come back whole, with no cut at any fixed size.
    big.Format("%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(5000, big.GetLength());
}

TEST(FrameworkString, PiecesAndTrimming) {
    CString s("  恢复文件.txt \t");
    s.TrimLeft();
    s.TrimRight();
    EXPECT_STREQ("恢复文件.txt", s);
    EXPECT_STREQ("txt", s.Right(3));
    // Left and Mid count bytes: 4 bytes are the first two GBK characters, and Mid(4, 4) takes the
    // next two.
    EXPECT_STREQ("恢复", s.Left(4));
    EXPECT_STREQ("文件", s.Mid(4, 4));
    // An index past the end and a negative count both give an empty string instead of failing.
    EXPECT_STREQ("", s.Mid(100));
    EXPECT_STREQ("", s.Left(-1));
    CString r("扫描a");
    // MakeReverse reverses whole characters, so each double-byte pair keeps its inner byte order.
    r.MakeReverse();
    EXPECT_EQ(CString("a描扫"), r);
    CString d("abcdef");
    // Delete(1, 2) removes "bc" and leaves "adef"; the insert then puts the two-byte character in
    // front.
    d.Delete(1, 2);
    d.Insert(0, "扫");
    EXPECT_STREQ("扫adef", d);
}

TEST(FrameworkString, BufferAccess) {
    CString s;
    // The buffer holds at least 10 bytes. ReleaseBuffer with no argument takes the length from the
    // terminating NUL, which gives 4 for the two GBK characters.
    char* buf = s.GetBuffer(10);
    strcpy(buf, "数据");
    s.ReleaseBuffer();
    EXPECT_EQ(4, s.GetLength());
    EXPECT_STREQ("数据", s);
    s.GetBuffer(8)[0] = 'X';
    // An explicit length of 1 cuts the string after 'X', no matter what the old bytes after it
    // were.
    s.ReleaseBuffer(1);
    EXPECT_STREQ("X", s);
}

TEST(FrameworkString, LoadStringOfAMissingIdIsEmpty) {
    CString s("old");
    // 54321 is used as an id with no string behind it. The failed load still clears the old text.
    EXPECT_FALSE(s.LoadString(54321));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(FrameworkString, WideTextConvertsToGbk) {
    // The wide constructor converts the UTF-16 text to the ANSI code page, so the result must
    // equal the GBK bytes of the narrow literal.
    CString s(L"硬盘深度扫描");
    EXPECT_STREQ("硬盘深度扫描", s);
}

} // namespace
