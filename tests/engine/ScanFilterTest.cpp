// The search filter of the full partition scans: extension, size and date
// tests on their own and together, on FAT nodes and NTFS entries alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "engine/ScanFilter.h"

namespace {

class ScanFilter : public ::testing::Test {
protected:
    void SetUp() override {
        SetScanFilterDefaults();
        g_bFilterByExt = false;
    }
    void TearDown() override { SetScanFilterDefaults(); }

    static void OnlyExtensions(const std::vector<std::string>& slots) {
        std::memset(g_aszFilterExt, 0, sizeof g_aszFilterExt);
        for (size_t i = 0; i < slots.size(); ++i) std::strcpy(g_aszFilterExt[i], slots[i].c_str());
        g_bFilterByExt = true;
    }
    static void DateRange(int kind, int y1, int m1, int d1, int y2, int m2, int d2) {
        g_bFilterByDate = true;
        g_nFilterDateKind = kind;
        g_nFilterFromYear = y1, g_nFilterFromMonth = m1, g_nFilterFromDay = d1;
        g_nFilterToYear = y2, g_nFilterToMonth = m2, g_nFilterToDay = d2;
    }
    static FatTreeNode FatFile(const char* ext, uint64_t size, int y = 2011, int m = 4, int d = 10) {
        FatTreeNode n{};
        std::memcpy(n.szExt, ext, strnlen(ext, 3));
        n.nAttribute = kAttrFile;
        n.qwSize = size;
        n.anTimes[0] = y, n.anTimes[1] = m, n.anTimes[2] = d;  // created
        n.anTimes[6] = 2000, n.anTimes[7] = 1, n.anTimes[8] = 1;  // modified
        return n;
    }
    static MftEntry NtfsFile(const char* ext, uint64_t size) {
        MftEntry e{};
        std::memcpy(e.szExt, ext, strnlen(ext, 5));
        e.nAttribute = kAttrFile;
        e.qwDataSize = size;
        return e;
    }
};

struct ExtCase {
    std::vector<std::string> slots;
    const char* ext;  // up to 5 characters (NTFS), 3 for FAT
    bool passes;
};

TEST_F(ScanFilter, NoTestOnPassesEverything) {
    FatTreeNode n = FatFile("BIN", 123456789);
    EXPECT_TRUE(MatchesScanFilter(&n));
    EXPECT_TRUE(MatchesScanFilter(NtfsFile("weird", 0)));
}

TEST_F(ScanFilter, ExtensionIsComparedOverItsOwnLengthIgnoringCase) {
    const std::vector<ExtCase> cases = {
        {{"jpg"}, "JPG", true},
        {{"jpg"}, "jpeg", false},  // four characters compared: "jpg" ends before
        {{"jpg"}, "", true},       // no extension passes whenever the test is on
        {{"docx"}, "DOC", true},   // a short entry's three letters begin the slot
        {{"jpg"}, "JP", true},
        {{"jpg"}, "png", false},
        {{"jpg", "", "png"}, "PNG", true},  // all 20 slots are looked at, empty ones too
        {{}, "txt", false},                 // empty slots match no extension
        {{"pptx"}, "pptx", true},
        {{"mpeg4"}, "MPEG4", true},         // a five-character extension fills its field whole
        {{"mpeg4"}, "mpeg2", false},
    };
    for (const ExtCase& c : cases) {
        OnlyExtensions(c.slots);
        EXPECT_EQ(MatchesScanFilter(NtfsFile(c.ext, 10)), c.passes) << c.ext;
        if (std::strlen(c.ext) <= 3) {
            FatTreeNode n = FatFile(c.ext, 10);
            EXPECT_EQ(MatchesScanFilter(&n), c.passes) << c.ext;
        }
    }
}

TEST_F(ScanFilter, DefaultListTakesPicturesAndRefusesBinaries) {
    SetScanFilterDefaults();
    const std::pair<const char*, bool> cases[] = {{"JPG", true}, {"", true}, {"BIN", false}, {"DOC", true},
                                                   {"EXE", true}, {"DLL", false}};
    for (auto [ext, passes] : cases) {
        FatTreeNode n = FatFile(ext, 1);
        EXPECT_EQ(MatchesScanFilter(&n), passes) << ext;
    }
    EXPECT_STREQ(g_aszFilterExt[0], "jpg");
    EXPECT_STREQ(g_aszFilterExt[19], "exe");
    EXPECT_FALSE(g_bFilterBySize);
    EXPECT_FALSE(g_bFilterByDate);
}

TEST_F(ScanFilter, SizeRangeIncludesBothEnds) {
    g_bFilterBySize = true;
    g_qwFilterMinSize = 10240;
    g_qwFilterMaxSize = 20480;
    const std::pair<uint64_t, bool> cases[] = {{10239, false}, {10240, true}, {20480, true},
                                               {20481, false}, {0, false}};
    for (auto [size, passes] : cases) {
        FatTreeNode n = FatFile("DAT", size);
        EXPECT_EQ(MatchesScanFilter(&n), passes) << size;
        EXPECT_EQ(MatchesScanFilter(NtfsFile("dat", size)), passes) << size;
    }
    // Sizes beyond 4 GiB are compared whole.
    g_qwFilterMinSize = 5ull << 30;
    g_qwFilterMaxSize = 6ull << 30;
    EXPECT_TRUE(MatchesScanFilter(NtfsFile("vhd", (5ull << 30) + 1)));
    EXPECT_FALSE(MatchesScanFilter(NtfsFile("vhd", 1ull << 30)));
}

TEST_F(ScanFilter, DatesAreComparedAsWholeDates) {
    struct DateCase {
        int y, m, d;
        bool passes;
    };
    DateRange(0, 2009, 12, 1, 2011, 1, 31);
    const DateCase acrossYears[] = {
        {2010, 6, 15, true},  // month 6 is not between 12 and 1, and still the date is inside
        {2009, 12, 1, true},  {2011, 1, 31, true}, {2009, 11, 30, false},
        {2011, 2, 1, false},  {2012, 1, 15, false},
    };
    for (const DateCase& c : acrossYears) {
        FatTreeNode n = FatFile("TXT", 5, c.y, c.m, c.d);
        EXPECT_EQ(MatchesScanFilter(&n), c.passes) << c.y << "-" << c.m << "-" << c.d;
    }
    DateRange(0, 2010, 3, 5, 2012, 8, 20);
    const DateCase inside[] = {{2011, 4, 10, true}, {2011, 9, 10, true}, {2011, 4, 2, true},
                               {2010, 3, 4, false}, {2012, 8, 21, false}};
    for (const DateCase& c : inside) {
        FatTreeNode n = FatFile("TXT", 5, c.y, c.m, c.d);
        EXPECT_EQ(MatchesScanFilter(&n), c.passes) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST_F(ScanFilter, DateKindChoosesCreatedOrModified) {
    FatTreeNode n = FatFile("TXT", 5, 2011, 4, 10);  // modified 2000-01-01
    DateRange(0, 2011, 1, 1, 2011, 12, 31);
    EXPECT_TRUE(MatchesScanFilter(&n));
    DateRange(1, 2011, 1, 1, 2011, 12, 31);
    EXPECT_FALSE(MatchesScanFilter(&n));
    DateRange(-1, 1999, 1, 1, 2000, 1, 1);  // any other kind tests the last write
    EXPECT_TRUE(MatchesScanFilter(&n));
    // A range given the wrong way round is the same range.
    DateRange(1, 2000, 12, 31, 1999, 1, 1);
    EXPECT_TRUE(MatchesScanFilter(&n));
}

TEST_F(ScanFilter, AllThreeTestsMustPass) {
    OnlyExtensions({"jpg"});
    g_bFilterBySize = true;
    g_qwFilterMinSize = 100;
    g_qwFilterMaxSize = 200;
    DateRange(0, 2011, 1, 1, 2011, 12, 31);
    FatTreeNode good = FatFile("JPG", 150);
    FatTreeNode wrongExt = FatFile("PNG", 150);
    FatTreeNode tooBig = FatFile("JPG", 201);
    FatTreeNode tooOld = FatFile("JPG", 150, 2010, 12, 31);
    EXPECT_TRUE(MatchesScanFilter(&good));
    EXPECT_FALSE(MatchesScanFilter(&wrongExt));
    EXPECT_FALSE(MatchesScanFilter(&tooBig));
    EXPECT_FALSE(MatchesScanFilter(&tooOld));
    // Only the size test on: dates and names play no part.
    g_bFilterByExt = false;
    g_bFilterByDate = false;
    EXPECT_TRUE(MatchesScanFilter(&wrongExt));
    EXPECT_TRUE(MatchesScanFilter(&tooOld));
}

} // namespace
