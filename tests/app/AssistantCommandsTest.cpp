// The assistant beside the main window: each of its scan buttons presses the
// main window's hidden button and then the same scan button a user would
// press, so the same command runs; the quick scan runs whole up to its
// volume picker, which holds further presses back while it is open.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DlgAssaist.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// Logs the buttons whose clicks reach the main window. The full partition
// scan and the two deep scans are only logged: their own dialogs are driven
// by their own tests, and here only the command that arrives matters.
class CommandLog {
public:
    explicit CommandLog(HWND main) : m_main(main) {
        s_log = this;
        m_old = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CommandLog::Proc)));
    }
    ~CommandLog() {
        ::SetWindowLongPtrA(m_main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_old));
        s_log = nullptr;
    }
    std::vector<int> ids;

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        CommandLog* self = s_log;
        if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            const int id = LOWORD(wParam);
            self->ids.push_back(id);
            if (id == IDC_FULL_SCAN || id == IDC_PARTITION_DEEP_SCAN || id == IDC_DISK_DEEP_SCAN) return 0;
        }
        return ::CallWindowProcA(self->m_old, wnd, msg, wParam, lParam);
    }
    static inline CommandLog* s_log = nullptr;
    HWND m_main;
    WNDPROC m_old = nullptr;
};

TEST(AssistantCommands, EachButtonStartsTheMainWindowsCommand) {
    appt::ProvideRuntimeFiles();
    ASSERT_TRUE(AfxInitRichEdit());
    g_bWorkerRunning = false;
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        WindowDriver::PumpPending();
        ASSERT_NE(nullptr, dlg.m_pAssistantFrame);
        CDlgAssaist* panel = dlg.m_pAssistantFrame->GetPanel();
        ASSERT_NE(nullptr, panel);
        CommandLog log(dlg.m_hWnd);

        // The quick scan, from the main window's own button and from the
        // assistant's: the same command, which opens the volume picker.
        struct Press {
            const char* who;
            HWND button;
            std::vector<int> expected;
        };
        const Press quick[] = {
            {"main window", dlg.GetDlgItem(IDC_QUICK_SCAN)->m_hWnd, {IDC_QUICK_SCAN}},
            {"assistant", panel->GetDlgItem(IDC_AST_QUICK_SCAN)->m_hWnd, {IDC_HIDDEN_BUTTON, IDC_QUICK_SCAN}},
        };
        for (const Press& p : quick) {
            SCOPED_TRACE(p.who);
            log.ids.clear();
            bool pickerShown = false;
            appt::WhenWindowShows("Devices", [&](HWND picker) {
                pickerShown = true;
                // While this process's picker is open the assistant presses nothing.
                const size_t before = log.ids.size();
                panel->ClickMainButton(IDC_AST_FULL_SCAN);
                EXPECT_EQ(before, log.ids.size());
                WindowDriver::ClickButton(::GetDlgItem(picker, IDCANCEL));
            });
            WindowDriver::ClickButton(p.button);
            ASSERT_TRUE(WindowDriver::PumpUntil([&] { return pickerShown; }));
            WindowDriver::PumpPending();
            EXPECT_EQ(p.expected, log.ids);
        }

        // The other scan buttons, each in a stage where the assistant shows it.
        struct Case {
            void (CDLGAssaistmain::*stage)();
            int button;
            int mainButton;
        };
        const Case cases[] = {
            {&CDLGAssaistmain::ShowTipsBeforeScan, IDC_AST_FULL_SCAN, IDC_FULL_SCAN},
            {&CDLGAssaistmain::ShowTipsAfterFullScan, IDC_AST_FULL_SCAN, IDC_FULL_SCAN},  // "改变搜索过滤再试"
            {&CDLGAssaistmain::ShowTipsAfterQuickScan, IDC_AST_PARTITION_DEEP_SCAN, IDC_PARTITION_DEEP_SCAN},
            {&CDLGAssaistmain::ShowTipsAfterQuickScan, IDC_AST_DISK_DEEP_SCAN, IDC_DISK_DEEP_SCAN},
            {&CDLGAssaistmain::ShowTipsAfterDeepScan, IDC_AST_CHANGE_FILTER, IDC_PARTITION_DEEP_SCAN},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.button);
            (dlg.m_pAssistantFrame->*c.stage)();
            log.ids.clear();
            WindowDriver::ClickButton(panel->GetDlgItem(c.button)->m_hWnd);
            WindowDriver::PumpPending();
            EXPECT_EQ((std::vector<int>{IDC_HIDDEN_BUTTON, c.mainButton}), log.ids);
        }
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace
