// The main window's text as a person reads it: a file name with underscores
// reads back exactly, and the underscores' ink lies inside its row (a font
// whose small sizes lose low glyphs, or a row that clips them, shows
// "_MG_0002.BMP" as "MG 0002.BMP"); the preview pane draws Chinese characters,
// not the empty box of a glyph its font lacks.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "engine/RecoveryEngine.h"
#include "tests/app/AppWindows.h"
#include "tests/app/CheckBoxClicks.h"
#include "tests/app/ResultNodes.h"
#include "tests/support/TextReader.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// The text part of a row's name cell (past its check box and icon: the
// check box's width and 15 pixels), in the coordinates of the list's image.
RECT NameCell(CTavrelDlg& dlg, int row) {
    CRect cell, box;
    EXPECT_TRUE(dlg.m_listFiles.GetCellRect(row, 0, cell, LVIR_BOUNDS));
    EXPECT_TRUE(dlg.m_listFiles.GetCheckBoxRect(row, 0, box));
    cell.left = box.right + 15;
    HWND list = appt::ListOf(dlg);
    RECT window{};
    GetWindowRect(list, &window);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    cell.OffsetRect(origin.x - window.left, origin.y - window.top);
    return cell;
}

// The lowest line of the cell that holds ink, counted from the cell's top (-1: none).
int LowestInk(const tst::WindowImage& image, RECT cell) {
    const COLORREF paper = image.At(cell.right - 2, cell.top + 1);
    for (int y = cell.bottom - 1; y >= cell.top; --y)
        for (int x = cell.left; x < cell.right; ++x)
            if (tst::IsInk(image.At(x, y), paper)) return y - cell.top;
    return -1;
}

TEST(ReadableText, FileNamesReadBackWithTheirUnderscoresInsideTheRow) {
    appt::ProvideRuntimeFiles();
    ASSERT_TRUE(AfxInitRichEdit());
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        g_strScanMode = kModeQuickScan;
        g_Engine.SetScanMode("NTFS");
        NtfsTreeNode* volume = appt::AddNode(g_Engine.m_pNtfsHolder, "v: TEST (NTFS)", kAttrFolder, 5, 0);
        appt::AddNode(volume, "_MG_0002.BMP", kAttrFile, 40, 66560);
        // The same letters without a low glyph: their ink ends on the baseline.
        appt::AddNode(volume, "MG0002.BMP", kAttrFile, 41, 66560);
        g_Engine.FillNtfsTree(&dlg.m_treeFolders);
        appt::ClickTreeText(dlg, TreeView_GetRoot(appt::TreeOf(dlg)));
        HWND list = appt::ListOf(dlg);
        const int low = appt::RowNamed(dlg, "_MG_0002.BMP"), plain = appt::RowNamed(dlg, "MG0002.BMP");
        ASSERT_GE(low, 0);
        ASSERT_GE(plain, 0);
        const tst::WindowImage image = WindowDriver::Capture(list);
        WindowDriver::SaveScreenshot(list, "file-list-text");
        EXPECT_EQ("_MG_0002.BMP", tst::ReadText(image, NameCell(dlg, low)));
        EXPECT_EQ("MG0002.BMP", tst::ReadText(image, NameCell(dlg, plain)));
        const int baseline = LowestInk(image, NameCell(dlg, plain));
        ASSERT_GT(baseline, 0);
        EXPECT_GT(LowestInk(image, NameCell(dlg, low)), baseline) << "no ink below the baseline: the underscores are lost";
        dlg.EndDialog(IDCANCEL);
    });
}

// The preview pane (a rich edit control, which takes no glyph from a linked
// font) shows each text in its own font: two characters draw different ink,
// and neither draws what a character no font has draws.
TEST(ReadableText, PreviewPaneDrawsChineseCharactersNotBoxes) {
    appt::ProvideRuntimeFiles();
    ASSERT_TRUE(AfxInitRichEdit());
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        HWND pane = dlg.m_reText.m_hWnd;
        dlg.m_reText.ShowWindow(SW_SHOW);
        // The ink of the pane's first line (a corner big enough for a character at every size).
        auto inkOf = [&](const std::function<void()>& show) {
            show();
            const tst::WindowImage image = WindowDriver::Capture(pane);
            const COLORREF paper = image.At(image.Width() / 2, image.Height() / 2);
            std::vector<bool> ink;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 48; ++x) {
                    const COLORREF c = image.At(x, y);
                    ink.push_back(std::abs(GetRValue(c) - GetRValue(paper)) + std::abs(GetGValue(c) - GetGValue(paper)) +
                                      std::abs(GetBValue(c) - GetBValue(paper)) > 120);
                }
            return ink;
        };
        auto gbk = [&](const char* text) { return inkOf([&] { dlg.m_reText.SetWindowText(text); }); };
        const std::vector<bool> ben = gbk("本"), pan = gbk("盘");
        // A private-use character: no installed font draws it.
        const std::vector<bool> none = inkOf([&] {
            SETTEXTEX how{ST_DEFAULT, 1200};
            SendMessageW(pane, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(L"\uE000"));
        });
        WindowDriver::SaveScreenshot(pane, "preview-pane-text");
        auto differ = [](const std::vector<bool>& a, const std::vector<bool>& b) {
            int n = 0;
            for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
            return n;
        };
        EXPECT_GT(std::count(ben.begin(), ben.end(), true), 10) << "no ink for a Chinese character";
        EXPECT_GT(differ(ben, pan), 10) << "two characters draw the same ink: a box for each";
        EXPECT_GT(differ(ben, none), 10) << "a Chinese character draws the box of a missing glyph";
        EXPECT_GT(differ(pan, none), 10) << "a Chinese character draws the box of a missing glyph";
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace
