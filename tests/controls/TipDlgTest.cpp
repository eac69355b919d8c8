// The tip dialog: reading and splitting tips, skipped lines and the wrap at
// the end, files without a tip or without a file at all, the place kept in
// the profile, and the buttons the first tip enables.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "controls/StaticTitle.h"
#include "controls/TipDlg.h"
#include "res/resource.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

namespace {

// Inherits the dialog's constructors, which already load the first tip, and makes GetNextTipString
// callable from the tests.
class TipProbe : public CTipDlg {
public:
    using CTipDlg::CTipDlg;
    using CTipDlg::GetNextTipString;
};

class TipDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder, named after the test, so tips files and profiles never
        // carry over between tests.
        dir = tst::ScratchFolder(std::string("tip-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "\\Tips.txt";
    }
    // Binary mode writes the text byte for byte, so "\r\n" reaches the reader as written and the
    // test shows that the "\r" is dropped.
    void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string dir, path;
};

struct Tip {
    const char* tip;
    const char* header;
    const char* footer;
    int help;
};

TEST_F(TipDlgTest, SplitsTipsSkipsCommentsAndWrapsAtTheEnd) {
    Write("; comment\n"
          " starts with a blank\n"
          "\tstarts with a tab\n"
          "\n"
          "First tip\tHeader A\tFooter A\t42\n"
          "Second tip\r\n"
          "Third\t\tfoot\n"
          "Fourth\tHead\n");
    TipProbe dlg(nullptr, path.c_str());
    // Tab-separated fields are tip, header, footer and help id; an empty or missing header becomes
    // "Did you know...", a missing footer is empty and a missing id is 0; the fifth read wraps
    // back to the first tip.
    const Tip want[] = {
        {"First tip", "Header A", "Footer A", 42},
        {"Second tip", "Did you know...", "", 0},
        {"Third", "Did you know...", "foot", 0},
        {"Fourth", "Head", "", 0},
        {"First tip", "Header A", "Footer A", 42},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        // Entry 0 is what the constructor loaded, so only the later entries advance.
        if (i) dlg.GetNextTipString();
        EXPECT_STREQ(want[i].tip, dlg.m_strTip);
        EXPECT_STREQ(want[i].header, dlg.m_strHeader);
        EXPECT_STREQ(want[i].footer, dlg.m_strFooter);
        EXPECT_EQ(want[i].help, dlg.m_nHelpID);
    }
}

TEST_F(TipDlgTest, AFileWithoutTipsEndsTheReadingAndNoFileSaysSo) {
    Write("; only\n;comments\n\n  and blanks\n");
    TipProbe empty(nullptr, path.c_str());
    // A file holding only skipped lines leaves the stream closed, and the error text stays after
    // the next call.
    EXPECT_EQ(nullptr, empty.m_pStream) << "closed, not read round and round";
    EXPECT_STREQ("Trouble reading the tips file", empty.m_strTip);
    empty.GetNextTipString();
    EXPECT_STREQ("Trouble reading the tips file", empty.m_strTip);

    TipProbe none(nullptr, (dir + "\\absent.txt").c_str());
    EXPECT_STREQ("Oops!", none.m_strHeader);
    EXPECT_STREQ("Tips file does not exist in the prescribed directory", none.m_strTip);
    EXPECT_EQ(nullptr, none.m_pStream);
}

TEST_F(TipDlgTest, ThePlaceInTheFileIsKeptInTheProfile) {
    Write("one\ntwo\nthree\n");
    const std::string ini = dir + "\\tips.ini";
    CWinApp app("TipTest");
    // Points the application's profile at an ini file in this test's folder, so the stored place
    // and stamp land there.
    app.m_pszProfileName = ini.c_str();
    {
        TipProbe dlg(nullptr, path.c_str());
        EXPECT_STREQ("one", dlg.m_strTip);
        EXPECT_EQ(1, dlg.m_bStartup);
    }
    {
        TipProbe dlg(nullptr, path.c_str());
        EXPECT_STREQ("two", dlg.m_strTip);
    }
    // "one\n" and "two\n" are 4 bytes each, so 8 is the offset just after the second tip read.
    EXPECT_EQ(8u, app.GetProfileInt("Tip", "FilePos", -1));
    EXPECT_FALSE(CString(app.GetProfileString("Tip", "TimeStamp")).IsEmpty());
    // Another file (another stamp) starts at its beginning.
    app.WriteProfileString("Tip", "TimeStamp", "an older file");
    TipProbe dlg(nullptr, path.c_str());
    EXPECT_STREQ("one", dlg.m_strTip);
}

TEST_F(TipDlgTest, WindowShowsTheTipAndEnablesItsButtons) {
    Write("Plain tip\n");
    TipProbe dlg(nullptr, path.c_str());
    ASSERT_TRUE(dlg.Create(IDD_TIP));
    tst::WindowDriver::PumpPending();
    char text[256] = {};
    ::GetDlgItemTextA(dlg.m_hWnd, IDC_TIP_TEXT, text, sizeof text);
    EXPECT_STREQ("Plain tip", text);
    ::GetDlgItemTextA(dlg.m_hWnd, IDC_TIP_HEADER, text, sizeof text);
    EXPECT_STREQ("Did you know...", text);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_TIP_NEXT)));
    // The help button stays disabled because "Plain tip" has no help id, which leaves it at 0.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_TIP_MORE))) << "no help id";
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(dlg.m_hWnd, IDC_TIP_SHOW_AT_START));
    dlg.RedrawWindow();
    tst::WindowDriver::PumpPending();
    dlg.DestroyWindow();

    TipProbe none(nullptr, (dir + "\\absent.txt").c_str());
    ASSERT_TRUE(none.Create(IDD_TIP));
    // With no file there is no next tip, so the Next button stays disabled.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(none.m_hWnd, IDC_TIP_NEXT)));
    none.DestroyWindow();
}

} // namespace
