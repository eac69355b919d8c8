// The main window's frame: dragged by its body, the assistant docked at its
// left edge, maximise and restore, minimise, the assistant on and off, the
// Help menu drawn by the program's item painter with its images, the About
// box, the web pages through the shell seam, and the release before the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "controls/DrawXPMenuItem.h"
#include "dialogs/DLGAssaistmain.h"
#include "engine/RecoveryEngine.h"
#include "platform/OutputFile.h"
#include "platform/PrivateFolder.h"
#include "platform/ShellOpenSeam.h"
#include "platform/kits/MenuXP.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/support/HangLimit.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

CRect WindowRect(HWND wnd) {
    CRect rc;
    ::GetWindowRect(wnd, &rc);
    return rc;
}

// Runs `script` inside the main window's modal loop.
void WithMainWindow(const std::function<void(CTavrelDlg&, HWND frame)>& script) {
    appt::ProvideRuntimeFiles();
    ASSERT_TRUE(AfxInitRichEdit());
    CTavrelDlg dlg;
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        WindowDriver::PumpPending();
        ASSERT_NE(nullptr, dlg.m_pAssistantFrame);
        script(dlg, dlg.m_pAssistantFrame->m_hWnd);
        if (dlg.m_hWnd) dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

void Command(CTavrelDlg& dlg, UINT id) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
    WindowDriver::PumpPending();
}

void Click(CTavrelDlg& dlg, UINT id) {
    WindowDriver::ClickButton(dlg.GetDlgItem(id)->m_hWnd);
    WindowDriver::PumpPending();
}

TEST(WindowFrame, DraggedByItsBodyWithTheAssistantFollowing) {
    WithMainWindow([](CTavrelDlg& dlg, HWND frame) {
        CRect client;
        dlg.GetClientRect(&client);
        dlg.ClientToScreen(&client);
        struct Case {
            CPoint at;
            bool caption;
        } cases[] = {
            {client.TopLeft(), true},
            {CPoint(client.right - 1, client.bottom - 1), true},
            {client.CenterPoint(), true},  // over the list: the list answers its own test
            {CPoint(client.left - 1, client.top + 50), false},  // the sizing border
            {CPoint(client.right, client.bottom), false},
        };
        for (const Case& c : cases) {
            const LRESULT hit = dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(c.at.x, c.at.y));
            EXPECT_EQ(c.caption, hit == HTCAPTION) << c.at.x << "," << c.at.y << " -> " << hit;
        }

        // Wherever the frame has gone, each move brings it back to the left edge.
        ::MoveWindow(frame, 0, 0, 50, 50, TRUE);
        dlg.MoveWindow(420, 130, 700, 500);
        WindowDriver::PumpPending();
        EXPECT_EQ(CRect(220, 130, 420, 630), WindowRect(frame));
        ::MoveWindow(frame, 0, 0, 50, 50, TRUE);
        dlg.SendMessage(WM_MOVE, 0, MAKELPARAM(425, 135));
        EXPECT_EQ(CRect(220, 130, 420, 630), WindowRect(frame));

        MINMAXINFO info{};
        info.ptMinTrackSize = {1, 1};
        dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(640, info.ptMinTrackSize.x);
        EXPECT_EQ(400, info.ptMinTrackSize.y);
    });
}

// With the assistant shown it takes the left 200 pixels of the primary
// display's work area and the main window the rest; without it the main
// window takes all. Both stay on the screen, the main window's bottom edge
// (its status line) included. A second press puts both back exactly.
TEST(WindowFrame, MaximiseAndRestoreTheExactRectangles) {
    WithMainWindow([](CTavrelDlg& dlg, HWND frame) {
        CRect area;
        ASSERT_TRUE(::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
        const CRect screen(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
        for (bool shown : {true, false}) {
            SCOPED_TRACE(shown ? "assistant shown" : "assistant hidden");
            ::ShowWindow(frame, shown ? SW_SHOW : SW_HIDE);
            dlg.MoveWindow(333, 111, 777, 555);
            WindowDriver::PumpPending();
            const CRect main = WindowRect(dlg.m_hWnd), beside = WindowRect(frame);
            Click(dlg, IDC_CAPTION_MAXIMIZE);
            EXPECT_EQ(1, dlg.m_bMaximized);
            if (shown) {
                EXPECT_EQ(CRect(area.left + 200, area.top, area.right, area.bottom), WindowRect(dlg.m_hWnd));
                EXPECT_EQ(CRect(area.left, area.top, area.left + 200, area.bottom), WindowRect(frame));
            } else {
                EXPECT_EQ(area, WindowRect(dlg.m_hWnd));
            }
            CRect onScreen;
            EXPECT_TRUE(onScreen.IntersectRect(WindowRect(dlg.m_hWnd), screen) && onScreen == WindowRect(dlg.m_hWnd))
                << "the main window reaches past the screen";
            CRect client;
            dlg.GetClientRect(&client);
            EXPECT_EQ(CRect(client.right - 34, 2, client.right - 2, 27), dlg.m_layout.close);  // laid out again
            Click(dlg, IDC_CAPTION_MAXIMIZE);
            EXPECT_EQ(0, dlg.m_bMaximized);
            EXPECT_EQ(main, WindowRect(dlg.m_hWnd));
            EXPECT_EQ(beside, WindowRect(frame));
        }
    });
}

// The assistant shown or hidden while the window is enlarged: restore gives
// the rectangles that the toggle would have made before enlarging, the
// assistant docked at the main window's left edge; where that would put a
// window off the work area, the two stay on it. Toggled twice, the
// rectangles come back exactly.
TEST(WindowFrame, RestoreAfterTheAssistantWasToggledWhileEnlarged) {
    WithMainWindow([](CTavrelDlg& dlg, HWND frame) {
        CRect area;
        ASSERT_TRUE(::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
        const int x = area.left, y = area.top;
        struct Case {
            const char* what;
            bool shownBefore;
            CRect main;
            int toggles;
            CRect wantMain, wantAssistant;  // the assistant's only when shown at the end
        } cases[] = {
            // 1,000 wide beside no assistant: shown, it takes 200 of them.
            {"hidden, then shown", false, CRect(x + 40, y + 100, x + 1040, y + 700), 1,
             CRect(x + 240, y + 100, x + 1040, y + 700), CRect(x + 40, y + 100, x + 240, y + 700)},
            // 800 wide: shown, the window becomes 640 wide with its right edge
            // kept, and the assistant would begin 40 pixels left of the area.
            {"hidden, then shown at the area's edge", false, CRect(x, y + 100, x + 800, y + 700), 1,
             CRect(x + 200, y + 100, x + 840, y + 700), CRect(x, y + 100, x + 200, y + 700)},
            // 800 wide beside the assistant: hidden, the window takes its place.
            {"shown, then hidden", true, CRect(x + 300, y + 100, x + 1100, y + 700), 1,
             CRect(x + 100, y + 100, x + 1100, y + 700), CRect()},
            {"shown, hidden and shown again", true, CRect(x + 300, y + 100, x + 1100, y + 700), 2,
             CRect(x + 300, y + 100, x + 1100, y + 700), CRect(x + 100, y + 100, x + 300, y + 700)},
            {"hidden, shown and hidden again", false, CRect(x + 40, y + 100, x + 1040, y + 700), 2,
             CRect(x + 40, y + 100, x + 1040, y + 700), CRect()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ::ShowWindow(frame, c.shownBefore ? SW_SHOW : SW_HIDE);
            dlg.MoveWindow(&c.main);
            WindowDriver::PumpPending();
            const CRect assistantBefore = WindowRect(frame);
            Click(dlg, IDC_CAPTION_MAXIMIZE);
            for (int i = 0; i < c.toggles; ++i) Command(dlg, ID_MENU_ASSISTANT);
            Click(dlg, IDC_CAPTION_MAXIMIZE);
            EXPECT_EQ(0, dlg.m_bMaximized);
            const bool shown = c.shownBefore != (c.toggles % 2 == 1);
            EXPECT_EQ(shown, ::IsWindowVisible(frame) != FALSE);
            EXPECT_EQ(c.wantMain, WindowRect(dlg.m_hWnd));
            CRect onArea;
            if (shown) {
                EXPECT_EQ(c.wantAssistant, WindowRect(frame));
                if (c.toggles % 2 == 0) {
                    EXPECT_EQ(assistantBefore, WindowRect(frame));
                }
                EXPECT_TRUE(onArea.IntersectRect(WindowRect(frame), area) && onArea == WindowRect(frame))
                    << "the assistant lies off the work area";
            }
            EXPECT_TRUE(onArea.IntersectRect(WindowRect(dlg.m_hWnd), area) && onArea == WindowRect(dlg.m_hWnd))
                << "the main window lies off the work area";
        }

        // Showing the assistant after the restore follows the toggle's own
        // rule from the restored rectangle: 1,000 wide, the window keeps 800.
        ::ShowWindow(frame, SW_SHOW);
        dlg.MoveWindow(x + 300, y + 100, 800, 600);
        WindowDriver::PumpPending();
        Click(dlg, IDC_CAPTION_MAXIMIZE);
        Command(dlg, ID_MENU_ASSISTANT);
        Click(dlg, IDC_CAPTION_MAXIMIZE);
        Command(dlg, ID_MENU_ASSISTANT);
        EXPECT_EQ(CRect(x + 300, y + 100, x + 1100, y + 700), WindowRect(dlg.m_hWnd));
        EXPECT_EQ(CRect(x + 100, y + 100, x + 300, y + 700), WindowRect(frame));
    });
}

TEST(WindowFrame, MinimiseAndBack) {
    WithMainWindow([](CTavrelDlg& dlg, HWND) {
        const CRect before = WindowRect(dlg.m_hWnd);
        Click(dlg, IDC_CAPTION_MINIMIZE);
        EXPECT_TRUE(dlg.IsIconic());
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CAPTION_MINIMIZE, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dlg.GetDlgItem(IDC_CAPTION_MINIMIZE)->m_hWnd));
        WindowDriver::PumpPending();
        EXPECT_FALSE(dlg.IsIconic());
        EXPECT_EQ(before, WindowRect(dlg.m_hWnd));
    });
}

// The bar between the tree and the list shares their width; the file list,
// the search box and the preview panes follow its right edge.
TEST(WindowFrame, SplitterBetweenTreeAndList) {
    WithMainWindow([](CTavrelDlg& dlg, HWND) {
        auto clientRect = [&](UINT id) {
            CRect rc;
            dlg.GetDlgItem(id)->GetWindowRect(&rc);
            dlg.ScreenToClient(&rc);
            return rc;
        };
        HWND bar = dlg.GetDlgItem(IDC_SPLITTER)->m_hWnd;
        EXPECT_EQ(bar, dlg.m_wndSplitter.m_hWnd);
        const CRect before = clientRect(IDC_SPLITTER);
        CPoint press(2, 40);
        ::ClientToScreen(bar, &press);
        ::SetCursorPos(press.x, press.y);
        WindowDriver::PumpPending();
        ::PostMessageA(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(42, 40));
        ::PostMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM(42, 40));
        ::SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 40));
        WindowDriver::PumpPending();
        const CRect after = clientRect(IDC_SPLITTER);
        EXPECT_EQ(before.left + 40, after.left);
        EXPECT_EQ(after.left - 1, clientRect(IDC_FOLDER_TREE).right);
        for (UINT pane : {IDC_FILE_LIST, IDC_SEARCH_EDIT, IDC_TEXT_PREVIEW, IDC_PICTURE_PREVIEW})
            EXPECT_EQ(after.right + 1, clientRect(pane).left) << pane;
    });
}

// Hiding gives the panel's width to the main window on the left; showing
// takes it back, or makes a narrow window 640 wide with its right edge kept.
TEST(WindowFrame, AssistantOnAndOff) {
    WithMainWindow([](CTavrelDlg& dlg, HWND frame) {
        dlg.MoveWindow(300, 100, 800, 600);
        WindowDriver::PumpPending();
        ASSERT_TRUE(::IsWindowVisible(frame));
        Command(dlg, ID_MENU_ASSISTANT);
        EXPECT_FALSE(::IsWindowVisible(frame));
        EXPECT_EQ(CRect(100, 100, 1100, 700), WindowRect(dlg.m_hWnd));

        Command(dlg, ID_MENU_ASSISTANT);  // 1000 wide: 200 go back to the panel
        EXPECT_TRUE(::IsWindowVisible(frame));
        EXPECT_EQ(CRect(300, 100, 1100, 700), WindowRect(dlg.m_hWnd));
        EXPECT_EQ(CRect(100, 100, 300, 700), WindowRect(frame));

        ::ShowWindow(frame, SW_HIDE);
        dlg.MoveWindow(300, 100, 800, 600);
        WindowDriver::PumpPending();
        Command(dlg, ID_MENU_ASSISTANT);  // 800 wide: 640 wide, the right edge kept
        EXPECT_TRUE(::IsWindowVisible(frame));
        EXPECT_EQ(CRect(460, 100, 1100, 700), WindowRect(dlg.m_hWnd));
        EXPECT_EQ(CRect(260, 100, 460, 700), WindowRect(frame));
    });
}

// What the item painter was asked to paint while the menu was open.
std::vector<CMenuXP::Item> g_painted;
BOOL RecordAndPaint(CDC* dc, const CRect& rect, const CMenuXP::Item& item, BOOL selected, BOOL menuBar, BOOL hotLight,
                    BOOL inactive, BOOL noAccel) {
    g_painted.push_back(item);
    return DrawXPMenuItem(dc, rect, item, selected, menuBar, hotLight, inactive, noAccel);
}

HWND OpenMenuWindow() { return ::FindWindowA("#32768", nullptr); }

// Once the menu's loop has taken the mouse's move onto the first item, that
// item shows the framed highlight; then the menu is closed.
void CheckHoverAndClose(HWND menu, tst::HangClock::time_point deadline) {
    tst::WindowImage hot = WindowDriver::Capture(menu);
    int framed = 0;
    for (int y = 0; y < hot.Height(); ++y) framed += hot.At(hot.Width() / 2, y) == 0xE7BFB5;
    if (framed < 2 && !tst::Passed(deadline)) {
        WindowDriver::Schedule([menu, deadline] { CheckHoverAndClose(menu, deadline); });
        return;
    }
    EXPECT_GE(framed, 2);  // the top and bottom of one item's frame
    WindowDriver::SaveScreenshot(menu, "help_menu_hover");
    ::EndMenu();
}

// The menu button opens menu 183 below itself; every item is measured and
// painted by the program's painter, the five commands with their images.
TEST(WindowFrame, MenuButtonOpensTheHelpMenuWithItsImages) {
    WithMainWindow([](CTavrelDlg& dlg, HWND) {
        CMenuXP::SetItemPainter(RecordAndPaint);
        g_painted.clear();
        bool seen = false;
        WindowDriver::Schedule([&] {
            WindowDriver::PumpUntil([&] {
                HWND menu = OpenMenuWindow();
                return menu && ::IsWindowVisible(menu) && g_painted.size() >= 8;
            });
            HWND menu = OpenMenuWindow();
            ASSERT_NE(nullptr, menu);
            seen = true;
            CRect button, popup = WindowRect(menu);
            dlg.GetDlgItem(IDC_CAPTION_MENU)->GetWindowRect(&button);
            EXPECT_EQ(button.left, popup.left);
            EXPECT_EQ(button.bottom, popup.top);
            ::RedrawWindow(menu, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            tst::WindowImage image = WindowDriver::Capture(menu);
            // The image band at the left, the light fill right of it.
            const COLORREF light = CMenuXP::AdjustColor(::GetSysColor(COLOR_BTNFACE), 75, 0);
            int lightRows = 0;
            for (int y = 0; y < image.Height(); ++y) lightRows += image.At(image.Width() - 6, y) == light;
            EXPECT_GT(lightRows, image.Height() / 2);
            WindowDriver::SaveScreenshot(menu, "help_menu_open");
            // The first item under the mouse: the framed highlight, seen once
            // the menu's own loop has taken the move.
            CPoint first(popup.left + 60, popup.top + 10);
            ::SetCursorPos(first.x, first.y);
            const tst::HangClock::time_point deadline = tst::HangDeadline();
            WindowDriver::Schedule([menu, deadline] { CheckHoverAndClose(menu, deadline); });
        });
        Click(dlg, IDC_CAPTION_MENU);
        WindowDriver::PumpPending();
        CMenuXP::SetItemPainter(DrawXPMenuItem);
        EXPECT_TRUE(seen);

        struct Expected {
            UINT id;
            const char* text;
        } expected[] = {{ID_MENU_ASSISTANT, "显示/隐藏助手"}, {ID_MENU_HELP, "帮助"},    {ID_MENU_ABOUT, "关于"},
                        {ID_MENU_DOWNLOAD, "下载最新版本"},    {ID_MENU_EXIT, "退出"}};
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.text);
            bool found = false;
            for (const CMenuXP::Item& item : g_painted) {
                if (item.id != e.id) continue;
                found = true;
                EXPECT_EQ(CString(e.text), item.text);
                EXPECT_NE(nullptr, item.images);
                EXPECT_GE(item.image, 0);
            }
            EXPECT_TRUE(found);
        }
        int separators = 0;
        for (const CMenuXP::Item& item : g_painted) separators += item.IsSeparator();
        EXPECT_GE(separators, 3);
    });
}

// Help and download open the program's pages over https through the shell;
// the About command shows the About box; OpenWithShell opens nothing else.
TEST(WindowFrame, AboutAndTheWebPages) {
    std::vector<std::string> opened;
    std::vector<int> shows;
    plm::SetShellOpenHandler([&](void*, const std::string& target, int show) {
        opened.push_back(target);
        shows.push_back(show);
        return true;
    });
    WithMainWindow([&](CTavrelDlg& dlg, HWND) {
        Command(dlg, ID_MENU_HELP);
        Command(dlg, ID_MENU_DOWNLOAD);
        ASSERT_EQ(2u, opened.size());
        EXPECT_EQ("https://www.palimor.com/recovery2/manual.htm", opened[0]);
        EXPECT_EQ("https://www.palimor.com/recovery2/download.html", opened[1]);
        EXPECT_EQ(SW_SHOWNORMAL, shows[0]);

        for (const char* path : {"C:\\windows\\system32\\cmd.exe", "https://www.palimor.com/recovery2/manual.htm.exe",
                                 "file:///Z:/etc/passwd", ""})
            EXPECT_EQ(0, dlg.OpenWithShell(path)) << path;
        EXPECT_EQ(2u, opened.size());
        EXPECT_EQ(0, dlg.OpenWithShell("https://www.palimor.com/recovery2/download.html"));
        EXPECT_EQ(3u, opened.size());

        bool aboutShown = false;
        appt::WhenWindowShows("关于 Palimor", [&](HWND about) {
            aboutShown = true;
            WindowDriver::ClickButton(::GetDlgItem(about, IDOK));
        });
        Command(dlg, ID_MENU_ABOUT);
        EXPECT_TRUE(aboutShown);
        EXPECT_TRUE(dlg.IsWindowVisible());
    });
    plm::SetShellOpenHandler(nullptr);
}

// The titles that top-level windows of this thread are given while it lives.
class TitleLog {
public:
    TitleLog() {
        titles.clear();
        m_hook = ::SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, ::GetCurrentThreadId());
    }
    ~TitleLog() { ::UnhookWindowsHookEx(m_hook); }
    TitleLog(const TitleLog&) = delete;
    TitleLog& operator=(const TitleLog&) = delete;
    static inline std::vector<std::string> titles;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && m->message == WM_SETTEXT && m->lParam && !(::GetWindowLongA(m->hwnd, GWL_STYLE) & WS_CHILD))
            titles.push_back(reinterpret_cast<const char*>(m->lParam));
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK m_hook;
};

// Both ways out release the results under the compact progress dialog and
// delete the preview copy; the close button also destroys the assistant.
TEST(WindowFrame, ReleaseBeforeTheEnd) {
    for (bool exitCommand : {false, true}) {
        SCOPED_TRACE(exitCommand ? "Exit command" : "close button");
        WithMainWindow([&](CTavrelDlg& dlg, HWND) {
            const std::string preview = plm::PrivateFolder() + "seen.txt";
            HANDLE file = ::CreateFileA(preview.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, file);
            ::CloseHandle(file);
            dlg.m_strLastPreviewFile = preview;
            TitleLog titles;
            EXPECT_EQ(kExitNormal, dlg.ReleaseForExit(exitCommand));
            EXPECT_FALSE(g_bWorkerRunning.load());
            EXPECT_EQ(5, g_nOperation);
            EXPECT_EQ(nullptr, g_Engine.m_pNtfsHolder);
            EXPECT_EQ(nullptr, g_Engine.m_pFatHolder);
            EXPECT_FALSE(plm::OutputFile::Exists(preview));
            EXPECT_EQ(exitCommand, dlg.m_pAssistantFrame != nullptr);
            EXPECT_EQ(exitCommand, dlg.m_fontEdit.m_hObject == nullptr);
            EXPECT_EQ(nullptr, dlg.m_brFrame.m_hObject);
            ASSERT_FALSE(TitleLog::titles.empty());
            EXPECT_EQ(0u, TitleLog::titles.front().find("正在释放变量 ...( ")) << TitleLog::titles.front();
        });
        // The engine's holders are made again for the next test.
        g_Engine.InitRoots();
    }
}

} // namespace
