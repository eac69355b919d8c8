// The main window and its assistant show only once they are placed and laid
// out: a window shown earlier flashes up empty (black under the emulator) at
// its template's size and place before it jumps to where it belongs. A hook
// on the interface thread records every top-level window as it is shown,
// with where the main window and its file list stood at that moment.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

struct Shown {
    std::string caption;
    RECT main{}, list{};  // empty while the main window does not exist
};

class ShowLog {
public:
    explicit ShowLog(CTavrelDlg& dlg) : m_dlg(dlg) {
        s_current = this;
        m_hook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
    }
    ~ShowLog() {
        if (m_hook) UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    std::vector<Shown> shown;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const CWPSTRUCT* msg = reinterpret_cast<const CWPSTRUCT*>(lParam);
        const bool showing = (msg->message == WM_SHOWWINDOW && msg->wParam) ||
                             (msg->message == WM_WINDOWPOSCHANGING &&
                              (reinterpret_cast<const WINDOWPOS*>(msg->lParam)->flags & SWP_SHOWWINDOW));
        if (code == HC_ACTION && s_current && showing && !(GetWindowLongA(msg->hwnd, GWL_STYLE) & WS_CHILD) &&
            !IsWindowVisible(msg->hwnd)) {
            char cls[64] = {};
            GetClassNameA(msg->hwnd, cls, sizeof cls);
            Shown s{WindowDriver::Text(msg->hwnd) + " (" + cls + (msg->hwnd == s_current->m_dlg.m_hWnd ? " main" : "") +
                    (msg->message == WM_SHOWWINDOW ? " showwindow" : " pos") + ")"};
            if (HWND main = s_current->m_dlg.m_hWnd) {
                GetWindowRect(main, &s.main);
                if (HWND list = GetDlgItem(main, IDC_FILE_LIST)) GetWindowRect(list, &s.list);
            }
            s_current->shown.push_back(s);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    CTavrelDlg& m_dlg;
    HHOOK m_hook = nullptr;
    static inline ShowLog* s_current = nullptr;
};

TEST(FirstShow, NoWindowShowsBeforeTheMainWindowIsLaidOut) {
    appt::ProvideRuntimeFiles();
    ASSERT_TRUE(AfxInitRichEdit());
    CTavrelDlg dlg;
    ShowLog log(dlg);
    RECT main{}, list{};
    WindowDriver::RunModal(dlg, [&] {
        WindowDriver::PumpPending();
        GetWindowRect(dlg.m_hWnd, &main);
        GetWindowRect(dlg.GetDlgItem(IDC_FILE_LIST)->m_hWnd, &list);
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_FALSE(log.shown.empty()) << "the hook saw no window show";
    for (const Shown& s : log.shown) {
        EXPECT_TRUE(EqualRect(&s.main, &main) && EqualRect(&s.list, &list))
            << s.caption << " showed while the main window stood at " << s.main.left << "," << s.main.top
            << " " << s.main.right - s.main.left << "x" << s.main.bottom - s.main.top << " (laid out: " << main.left
            << "," << main.top << " " << main.right - main.left << "x" << main.bottom - main.top << ")";
    }
}

} // namespace
