#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <windows.h>
#include <commctrl.h>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DLGAssaistmain.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/support/WindowDriver.h"

namespace {

::testing::AssertionResult SameRect(const CRect& got, int l, int t, int r, int b) {
    if (got.left == l && got.top == t && got.right == r && got.bottom == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.left << "," << got.top << ")-(" << got.right << ","
                                         << got.bottom << "), want (" << l << "," << t << ")-(" << r << "," << b
                                         << ")";
}

// The scan-mode buttons: widths by mode, the current one raised to y = 50,
// each next one a pixel right of the previous.
TEST(MainDialogLayout, ScanButtonsFollowTheMode) {
    struct Case {
        const char* mode;
        int widths[4];
        int raised;
    } cases[] = {
        {"tavrel", {90, 80, 112, 100}, 0},
        {"lost partition recovery", {80, 90, 120, 100}, 1},
        {"deep volume recovery", {80, 80, 120, 100}, 2},
        {"deep disk recovery", {80, 80, 112, 110}, 3},
        {"something else", {80, 80, 112, 100}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CTavrelDlg::Layout layout;
        CTavrelDlg::ComputeLayout(CRect(0, 0, 794, 571), c.mode, layout);
        const CRect* buttons[4] = {&layout.quickScan, &layout.fullScan, &layout.partitionDeepScan,
                                   &layout.diskDeepScan};
        int x = 20;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(SameRect(*buttons[i], x, i == c.raised ? 50 : 52, x + c.widths[i], 74)) << "button " << i;
            x += c.widths[i] + 1;
        }
    }
}

// Edges hang off the right and bottom of the client area; the status line
// and the progress bar split the width, truncating an odd half.
TEST(MainDialogLayout, PanesAndButtonsHangOffTheClientEdges) {
    CTavrelDlg::Layout l;
    const int R = 795, B = 571;
    CTavrelDlg::ComputeLayout(CRect(0, 0, R, B), "tavrel", l);
    EXPECT_TRUE(SameRect(l.close, R - 34, 2, R - 2, 27));
    EXPECT_TRUE(SameRect(l.maximise, R - 66, 2, R - 34, 27));
    EXPECT_TRUE(SameRect(l.minimise, R - 98, 2, R - 66, 27));
    EXPECT_TRUE(SameRect(l.menu, R - 130, 2, R - 98, 27));
    EXPECT_TRUE(SameRect(l.tree, 2, 84, 232, B - 18));
    EXPECT_TRUE(SameRect(l.splitter, 233, 84, 238, B - 18));
    EXPECT_TRUE(SameRect(l.list, 240, 84, R - 3, B - 194));
    EXPECT_TRUE(SameRect(l.filter, R - 92, B - 192, R - 3, B - 174));
    EXPECT_TRUE(SameRect(l.view, R - 92, B - 172, R - 3, B - 154));
    EXPECT_TRUE(SameRect(l.recover, R - 92, B - 151, R - 3, B - 18));
    EXPECT_TRUE(SameRect(l.searchEdit, 240, B - 192, R - 144, B - 174));
    EXPECT_TRUE(SameRect(l.search, R - 143, B - 192, R - 93, B - 174));
    EXPECT_TRUE(SameRect(l.preview, 240, B - 172, R - 94, B - 18));
    EXPECT_TRUE(SameRect(l.status, 2, B - 16, 397, B - 2));
    EXPECT_TRUE(SameRect(l.progress, 397, B - 8, R - 2, B - 2));
}

CRect ClientRectOf(CTavrelDlg& dlg, UINT id) {
    CRect rc;
    dlg.GetDlgItem(id)->GetWindowRect(&rc);
    dlg.ScreenToClient(&rc);
    return rc;
}

// The running window: controls sit where the layout puts them, the progress
// bar is hidden after each layout, and the painted caption and body show.
TEST(MainDialogWindow, InitialLayoutModeSwitchAndPaint) {
    appt::ProvideRuntimeFiles();
    ASSERT_TRUE(AfxInitRichEdit());
    CTavrelDlg dlg;
    INT_PTR result = tst::WindowDriver::RunModal(dlg, [&] {
        tst::WindowDriver::PumpPending();
        CRect client;
        dlg.GetClientRect(&client);
        const int R = client.right, B = client.bottom;
        EXPECT_TRUE(SameRect(dlg.m_rcClient, 0, 0, R, B));
        EXPECT_TRUE(SameRect(ClientRectOf(dlg, IDC_CAPTION_CLOSE), R - 34, 2, R - 2, 27));
        EXPECT_TRUE(SameRect(ClientRectOf(dlg, IDC_QUICK_SCAN), 20, 50, 110, 74));
        EXPECT_TRUE(SameRect(ClientRectOf(dlg, IDC_FILE_LIST), 240, 84, R - 3, B - 194));
        EXPECT_TRUE(SameRect(ClientRectOf(dlg, IDOK), R - 92, B - 151, R - 3, B - 18));
        EXPECT_FALSE(tst::WindowDriver::IsVisible(dlg.GetDlgItem(IDC_RELEASE_PROGRESS)->m_hWnd));

        dlg.GetDlgItem(IDC_RELEASE_PROGRESS)->ShowWindow(SW_SHOW);
        dlg.LayoutControls("deep disk recovery");
        EXPECT_TRUE(SameRect(ClientRectOf(dlg, IDC_QUICK_SCAN), 20, 52, 100, 74));
        EXPECT_TRUE(SameRect(ClientRectOf(dlg, IDC_PARTITION_DEEP_SCAN), 182, 52, 294, 74));
        EXPECT_TRUE(SameRect(ClientRectOf(dlg, IDC_DISK_DEEP_SCAN), 295, 50, 405, 74));
        EXPECT_FALSE(tst::WindowDriver::IsVisible(dlg.GetDlgItem(IDC_RELEASE_PROGRESS)->m_hWnd));

        dlg.Invalidate();
        dlg.UpdateWindow();
        tst::WindowImage image = tst::WindowDriver::Capture(dlg.m_hWnd);
        CRect window;
        dlg.GetWindowRect(&window);
        POINT origin = {0, 0};
        ClientToScreen(dlg.m_hWnd, &origin);
        const int dx = origin.x - window.left, dy = origin.y - window.top;
        EXPECT_EQ(image.At(dx + 300, dy + 0), 0x404040u);   // caption's top row
        EXPECT_EQ(image.At(dx + 0, dy + 40), 0x404040u);    // caption's left column
        EXPECT_EQ(image.At(dx + 100, dy + 82), 0xFFEFE6u);  // the row above the tree
        EXPECT_EQ(image.At(dx + 100, dy + 78), 0xFAFAFAu);  // body
        EXPECT_EQ(image.At(dx + R - 1, dy + 100), 0xC8C8C8u);  // body frame
        // Right of the 584-px header picture (client x 2..585) the header goes
        // on seamlessly: each row keeps the colour of the picture's last column,
        // under the caption buttons' row as well as beside them.
        ASSERT_GT(R - 140, 600);
        const auto similar = [](COLORREF a, COLORREF b) {
            for (int shift : {0, 8, 16}) {
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 6)
                    return false;
            }
            return true;
        };
        for (int y = 2; y < 71; ++y) {
            const COLORREF edge = image.At(dx + 585, dy + y);
            for (int x : {600, R - 140, R - 3}) {
                if (x == R - 3 && y < 28) continue;  // the close box
                EXPECT_PRED2(similar, edge, image.At(dx + x, dy + y)) << "x " << x << ", y " << y;
            }
        }
        tst::WindowDriver::SaveScreenshot(dlg.m_hWnd, "main_dialog");
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

} // namespace

namespace {

// After initialisation: the check-box column, the tree's and the list's
// images, the disabled Recover and view buttons, the assistant frame docked
// at the main window's left edge and following it, the layout following a
// resize, the minimum size, and keys that never end the window.
TEST(MainDialogWindow, InitialisationFrameAndKeys) {
    appt::ProvideRuntimeFiles();
    ASSERT_TRUE(AfxInitRichEdit());
    CTavrelDlg dlg;
    INT_PTR result = tst::WindowDriver::RunModal(dlg, [&] {
        tst::WindowDriver::PumpPending();
        EXPECT_EQ(1, dlg.m_listFiles.GetColumnType(0));
        for (int column = 1; column < 7; ++column) EXPECT_EQ(0, dlg.m_listFiles.GetColumnType(column)) << column;
        HWND tree = dlg.m_treeFolders.m_hWnd;
        EXPECT_EQ(4, ImageList_GetImageCount(TreeView_GetImageList(tree, TVSIL_STATE)));
        EXPECT_EQ(7, ImageList_GetImageCount(TreeView_GetImageList(tree, TVSIL_NORMAL)));
        EXPECT_EQ(2, ImageList_GetImageCount(ListView_GetImageList(dlg.m_listFiles.m_hWnd, LVSIL_NORMAL)));
        EXPECT_TRUE(ListView_GetExtendedListViewStyle(dlg.m_listFiles.m_hWnd) & LVS_EX_FULLROWSELECT);
        EXPECT_FALSE(tst::WindowDriver::IsEnabled(dlg.GetDlgItem(IDOK)->m_hWnd));
        EXPECT_FALSE(tst::WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_VIEW)->m_hWnd));
        EXPECT_EQ("要恢复的文件总大小: 0 MB", tst::WindowDriver::Text(dlg.GetDlgItem(IDC_STATUS)->m_hWnd));
        EXPECT_NE(nullptr, g_pIoBuffer);

        // The display is wider than 800 pixels: 800 x 600, the frame to its left.
        ASSERT_NE(nullptr, dlg.m_pAssistantFrame);
        HWND frame = dlg.m_pAssistantFrame->m_hWnd;
        EXPECT_TRUE(tst::WindowDriver::IsVisible(frame));
        CRect main, beside;
        dlg.GetWindowRect(&main);
        EXPECT_EQ(800, main.Width());
        EXPECT_EQ(600, main.Height());
        GetWindowRect(frame, &beside);
        EXPECT_EQ(CRect(main.left - 200, main.top, main.left, main.bottom), beside);

        dlg.MoveWindow(400, 120, 900, 650);
        tst::WindowDriver::PumpPending();
        dlg.GetWindowRect(&main);
        GetWindowRect(frame, &beside);
        EXPECT_EQ(CRect(200, 120, 400, 770), beside);
        CRect client, list;
        dlg.GetClientRect(&client);
        dlg.GetDlgItem(IDC_FILE_LIST)->GetWindowRect(&list);
        dlg.ScreenToClient(&list);
        EXPECT_EQ(CRect(240, 84, client.right - 3, client.bottom - 194), list);

        MINMAXINFO info{};
        dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(640, info.ptMinTrackSize.x);
        EXPECT_EQ(400, info.ptMinTrackSize.y);

        for (UINT key : {VK_ESCAPE, VK_RETURN}) {
            tst::WindowDriver::PressKey(dlg.GetDlgItem(IDC_SEARCH_EDIT)->m_hWnd, key);
            tst::WindowDriver::PumpPending();
            EXPECT_TRUE(dlg.IsWindow() && dlg.IsWindowVisible()) << key;
        }
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

} // namespace
