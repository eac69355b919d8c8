// The search button: each press selects the next row, after the last match,
// whose name holds the search text, ignoring the case of Latin letters and
// going round to the top, so every matching row is reached; a right click
// in the list moves where the next search starts.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/app/CheckBoxClicks.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        appt::ProvideRuntimeFiles();
        ASSERT_TRUE(AfxInitRichEdit());
    }

    static void Fill(CTavrelDlg& dlg, std::initializer_list<const char*> names) {
        dlg.m_listFiles.DeleteAllItems();
        int row = 0;
        for (const char* name : names) dlg.m_listFiles.InsertItem(row++, name, 0);
        dlg.m_nSelectedRow = 0;
    }

    // Presses "搜索" with `text` and returns the selected row (-1 for none).
    static int Press(CTavrelDlg& dlg, const char* text) {
        dlg.GetDlgItem(IDC_SEARCH_EDIT)->SetWindowText(text);
        WindowDriver::ClickButton(dlg.GetDlgItem(IDC_SEARCH)->m_hWnd);
        WindowDriver::PumpPending();
        HWND list = appt::ListOf(dlg);
        for (int row = 0; row < WindowDriver::ListRowCount(list); ++row)
            if (WindowDriver::IsListRowSelected(list, row)) return row;
        return -1;
    }

    static std::vector<int> Presses(CTavrelDlg& dlg, const char* text, int count) {
        std::vector<int> rows;
        for (int i = 0; i < count; ++i) rows.push_back(Press(dlg, text));
        return rows;
    }
};

TEST_F(Search, RepeatedPressesReachEveryMatchingRowInTurn) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        Fill(dlg, {"x", "abc", "abc"});
        EXPECT_EQ((std::vector<int>{1, 2, 1, 2}), Presses(dlg, "ab", 4));
        Fill(dlg, {"one.txt", "x", "ABC.TXT", "y", "Report.Abc"});
        EXPECT_EQ((std::vector<int>{2, 4, 2}), Presses(dlg, "abc", 3));
        // An empty text matches every row.
        Fill(dlg, {"a", "b", "c"});
        EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), Presses(dlg, "", 4));
        // Double-byte characters are compared whole: the second byte of 癆
        // is the letter A, and folding it would turn the character into 癮.
        Fill(dlg, {"癆", "说明a.txt"});
        EXPECT_EQ((std::vector<int>{1, 1}), Presses(dlg, "a", 2));
        Fill(dlg, {"癆.doc", "b"});
        EXPECT_EQ(-1, Press(dlg, "癮"));
        EXPECT_EQ(0, Press(dlg, "癆"));
        dlg.EndDialog(IDCANCEL);
    });
}

// No rows, or no match: nothing changes and no message shows.
TEST_F(Search, NothingToFindChangesNothing) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        Fill(dlg, {});
        EXPECT_EQ(-1, Press(dlg, "a"));
        Fill(dlg, {"x", "y"});
        dlg.m_nSelectedRow = 1;
        EXPECT_EQ(-1, Press(dlg, "zz"));
        EXPECT_EQ(1, dlg.m_nSelectedRow);
        dlg.EndDialog(IDCANCEL);
    });
}

// A right click stores the row last selected as the next search's start;
// from the last row the search goes round to the first match.
TEST_F(Search, RightClickMovesTheStart) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        Fill(dlg, {"abc", "x", "abc"});
        HWND list = appt::ListOf(dlg);
        dlg.m_listFiles.SetSelectionMark(2);
        RECT r{};
        r.left = LVIR_LABEL;
        SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
        WindowDriver::ClickAt(list, POINT{r.left + 30, (r.top + r.bottom) / 2}, true);
        WindowDriver::PumpPending();
        EXPECT_EQ(2, dlg.m_nSelectedRow);
        EXPECT_EQ((std::vector<int>{2, 0, 2}), Presses(dlg, "abc", 3));
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace
