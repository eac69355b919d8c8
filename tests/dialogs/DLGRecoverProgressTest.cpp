// The compact progress dialog of the exit release and the engines' wait
// dialog, from their own templates: the captions by operation, the title bar
// as the release moves on, the first tick's layout, the swallowed keys, Stop,
// the recovery's cluster-chain animation and the end when the worker is done.
#include <gtest/gtest.h>

#include <string>

#include "common/Globals.h"
#include "dialogs/DLGRecoverProgress.h"
#include "dialogs/DLGRecoverWait.h"
#include "res/resource.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// Fixture for the progress and wait dialogs, which read their state only from globals that a
// worker writes; each test writes those globals itself to drive the dialogs.
class RecoverProgress : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Clears every flag, counter and text the dialogs read, both before and after each test.
    // Without it, a running flag or cancel request left by one test would keep the next dialog
    // open or end it at once.
    static void Reset() {
        g_bWorkerRunning = false;
        g_bCancelRequest = false;
        g_bWorkerStopped = false;
        g_qwProgressDone = 0;
        g_qwProgressTotal = 0;
        g_qwEngineProgressDone = 0;
        g_qwEngineProgressTotal = 0;
        g_strElapsedCaption.Clear();
        g_strRemainingCaption.Clear();
        g_szRecoverStatus.Clear();
        g_nOperation = 0;
    }
    // Sets the globals as for a worker that has just begun the given operation: 0 of 100 done,
    // running. The dialog keeps polling while g_bWorkerRunning is true, so clearing it later is
    // what lets the dialog end.
    static void Start(int operation) {
        g_nOperation = operation;
        g_qwProgressDone = 0;
        g_qwProgressTotal = 100;
        g_bWorkerRunning = true;
    }
    // Reads the window text, which is where the dialog writes its title caption.
    static std::string Caption(HWND wnd) { return WindowDriver::Text(wnd); }
};

// Each operation code has a title prefix and a banner. Only codes 1, 3 and 6 put the drive in the
// banner, code 3 with different spacing, and code 11 gives empty text for both.
TEST_F(RecoverProgress, CaptionsByOperation) {
    struct Case {
        int operation;
        const char* prefix;
        const char* banner;
    } cases[] = {
        {1, "正在扫描 ...( ", "正在扫描 ( E:\\ )"},
        {2, "正在恢复文件 ...( ", "正在恢复文件"},
        {3, "正在构建虚拟系统 ...( ", "正在构建虚拟系统 (E:\\ )"},
        {5, "正在释放变量 ...( ", "正在释放变量"},
        {6, "深度扫描中 ...( ", "深度扫描中 ( E:\\ )"},
        {9, "重建FAT文件分配表 ...( ", "重建FAT文件分配表"},
        {10, "Tree nodes checking ...", "Tree nodes checking ..."},
        {11, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(CString(c.prefix), CDLGRecoverProgress::CaptionPrefix(c.operation));
        EXPECT_EQ(CString(c.banner), CDLGRecoverProgress::BannerTitle(c.operation, "E:\\"));
    }
}

// Below 100 % the percentage and both counts; from 100 % on the prefix and
// "99 % )". With no total yet the title shows 0 %, never a division by zero.
TEST_F(RecoverProgress, TitleBarFollowsTheValues) {
    // Reuses the prefix of operation 5, so each row checks only what is appended to it.
    const CString prefix = CDLGRecoverProgress::CaptionPrefix(5);
    struct Case {
        uint64_t done, total;
        const char* shown;
    } cases[] = {
        {0, 100, "正在释放变量 ...( 0 % ) - 0/100"},
        {30, 100, "正在释放变量 ...( 30 % ) - 30/100"},
        {1, 3, "正在释放变量 ...( 33 % ) - 1/3"},
        {100, 100, "正在释放变量 ...( 99 % )"},
        {150, 100, "正在释放变量 ...( 99 % )"},
        {0, 0, "正在释放变量 ...( 0 % ) - 0/0"},
        {7, 0, "正在释放变量 ...( 0 % ) - 7/0"},
    };
    // With a total of 0 the counts still show raw, as in "7/0", while the percentage stays 0. Any
    // done value at or above the total gives the shorter 99 % form without counts.
    for (const Case& c : cases)
        EXPECT_EQ(CString(c.shown), CDLGRecoverProgress::WindowCaption(prefix, c.done, c.total)) << c.done << "/" << c.total;
}

TEST_F(RecoverProgress, ClusterLinkTextsCycle) {
    const char* texts[] = {"正在获取文件簇链 ...", "正在获取文件簇链,请 ...", "正在获取文件簇链,请稍 ...",
                           "正在获取文件簇链,请稍候 ..."};
    // A text outside the cycle restarts the animation at its first step, whether it is empty or an
    // elapsed caption.
    EXPECT_EQ(CString(texts[0]), CDLGRecoverProgress::NextClusterLinkText(""));
    EXPECT_EQ(CString(texts[0]), CDLGRecoverProgress::NextClusterLinkText("已用时间:0:0:0"));
    // Each step yields the next one, and the fourth wraps back to the first.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CString(texts[(i + 1) % 4]), CDLGRecoverProgress::NextClusterLinkText(texts[i])) << i;
}

// The exit release: no Stop, keys swallowed, dragged by its body, 500 x 150
// after the first tick, the title bar climbing with the release, empty time
// lines, and the end with IDOK as soon as the release is done.
TEST_F(RecoverProgress, ExitReleaseRunsToItsEnd) {
    // Set beforehand so the next check shows that constructing the dialog clears the stopped flag.
    g_bWorkerStopped = true;
    CDLGRecoverProgress dlg;
    EXPECT_FALSE(g_bWorkerStopped.load());
    Start(5);
    // RunModal runs the lambda while the dialog is modal and returns the dialog's end code.
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // The first caption only appears after a timer tick, so pump until it shows before
        // checking the layout and size that tick sets.
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return Caption(dlg.m_hWnd) == "正在释放变量 ...( 0 % ) - 0/100"; }));
        CRect window, client;
        dlg.GetWindowRect(&window);
        EXPECT_EQ(500, window.Width());
        EXPECT_EQ(150, window.Height());
        dlg.GetClientRect(&client);
        EXPECT_FALSE(WindowDriver::IsVisible(dlg.GetDlgItem(IDCANCEL)->m_hWnd));
        CRect bar;
        dlg.GetDlgItem(IDC_PROGRESS)->GetWindowRect(&bar);
        dlg.ScreenToClient(&bar);
        // The bar spans the whole client width, from y 53 to 73.
        EXPECT_EQ(CRect(0, 53, client.right, 73), bar);
        EXPECT_EQ("", WindowDriver::Text(dlg.GetDlgItem(IDC_ELAPSED_TIME)->m_hWnd));
        EXPECT_EQ("", WindowDriver::Text(dlg.GetDlgItem(IDC_REMAINING_TIME)->m_hWnd));

        CPoint inside(200, 100);
        dlg.ClientToScreen(&inside);
        // A hit test inside the client area answers HTCAPTION, which is what lets the window be
        // dragged by its body.
        EXPECT_EQ(HTCAPTION, dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)));

        // Each key is pumped on its own, so a key that closed the dialog is caught by its own
        // check.
        for (UINT key : {VK_ESCAPE, VK_RETURN}) {
            WindowDriver::PressKey(dlg.m_hWnd, key);
            WindowDriver::PumpPending();
            EXPECT_TRUE(dlg.IsWindowVisible()) << key;
        }

        g_qwProgressDone = 30;
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return Caption(dlg.m_hWnd) == "正在释放变量 ...( 30 % ) - 30/100"; }));
        // The bar's position follows the percentage: 30 of 100 gives 30.
        EXPECT_EQ(30, static_cast<int>(dlg.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETPOS, 0, 0)));
        // Forces a repaint before the capture so the pixels reflect the state just set.
        dlg.Invalidate();
        dlg.UpdateWindow();
        tst::WindowImage image = WindowDriver::Capture(dlg.m_hWnd);
        CPoint origin(0, 0);
        dlg.ClientToScreen(&origin);
        // The image starts at the window's corner, so client coordinates are shifted by the client
        // origin's offset from that corner.
        EXPECT_EQ(0xA4A0A0u, image.At(origin.x - window.left + 300, origin.y - window.top + 50));  // the line under the banner
        EXPECT_EQ(0xFFFFFFu, image.At(origin.x - window.left + 300, origin.y - window.top + 51));
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "exit_progress");

        g_qwProgressDone = 100;
        // Reaching 100 % only changes the caption; the dialog stays open until the running flag is
        // cleared.
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return Caption(dlg.m_hWnd) == "正在释放变量 ...( 99 % )"; }));
        g_bWorkerRunning = false;
        // Clearing the running flag is what ends the dialog, with IDOK.
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_hWnd || !dlg.IsWindowVisible(); }));
    });
    EXPECT_EQ(IDOK, result);
}

// For a scan, Stop is shown and labelled. Clicking it ends with IDCANCEL and sets both the cancel
// request and the stopped flag.
TEST_F(RecoverProgress, StopDuringAScanAsksTheEngineToStop) {
    CDLGRecoverProgress dlg;
    Start(1);
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return Caption(dlg.m_hWnd) == "正在扫描 ...( 0 % ) - 0/100"; }));
        HWND stop = dlg.GetDlgItem(IDCANCEL)->m_hWnd;
        EXPECT_TRUE(WindowDriver::IsVisible(stop));
        EXPECT_EQ("停止", WindowDriver::Text(stop));
        WindowDriver::ClickButton(stop);
        WindowDriver::PumpPending();
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_TRUE(g_bCancelRequest.load());
    EXPECT_TRUE(g_bWorkerStopped.load());
}

// The lines read the worker's texts: the elapsed caption every 10 ms, the
// cluster-chain animation (recovery) and the remaining caption every second.
TEST_F(RecoverProgress, LinesShowTheWorkersTexts) {
    {
        CDLGRecoverProgress dlg;
        Start(2);
        WindowDriver::RunModal(dlg, [&] {
            HWND elapsed = dlg.GetDlgItem(IDC_ELAPSED_TIME)->m_hWnd;
            // The elapsed line copies this caption on its 10 ms timer.
            g_strElapsedCaption = "已用时间:0:0:3";
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::Text(elapsed) == "已用时间:0:0:3"; }));
            // The animation stays on the line until the worker writes a new caption.
            g_szRecoverStatus = "getting all cluster link of the file ...";
            // The status text switches the elapsed line to the cluster-chain animation, which
            // steps from its first text to the next.
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::Text(elapsed) == "正在获取文件簇链 ..."; }));
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::Text(elapsed) == "正在获取文件簇链,请 ..."; }));
            g_bWorkerRunning = false;
            WindowDriver::PumpUntil([&] { return !dlg.m_hWnd || !dlg.IsWindowVisible(); });
        });
    }
    {
        CDLGRecoverProgress dlg;
        Start(6);
        WindowDriver::RunModal(dlg, [&] {
            HWND remaining = dlg.GetDlgItem(IDC_REMAINING_TIME)->m_hWnd;
            // The remaining line is refreshed only once a second, so this wait can take about that
            // long.
            g_strRemainingCaption = "Time Remaining: 0:0:2";
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::Text(remaining) == "Time Remaining: 0:0:2"; }));
            g_bWorkerRunning = false;
            WindowDriver::PumpUntil([&] { return !dlg.m_hWnd || !dlg.IsWindowVisible(); });
        });
    }
}

// The wait dialog's bar reads the engine's own counters: 50 of 200 gives 25. It ignores Escape and
// ends with IDOK once the worker stops.
TEST_F(RecoverProgress, WaitDialogFollowsTheEngine) {
    CDLGRecoverWait dlg;
    g_bWorkerRunning = true;
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        HWND bar = dlg.GetDlgItem(IDC_WAIT_PROGRESS)->m_hWnd;
        // Pumps for a while with no total, so ticks have run and the bar is shown to stay at 0
        // instead of dividing by zero.
        WindowDriver::PumpFor(50);
        EXPECT_EQ(0, static_cast<int>(::SendMessageA(bar, PBM_GETPOS, 0, 0)));  // no total yet
        g_qwEngineProgressTotal = 200;
        g_qwEngineProgressDone = 50;
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return ::SendMessageA(bar, PBM_GETPOS, 0, 0) == 25; }));
        WindowDriver::PressKey(dlg.m_hWnd, VK_ESCAPE);
        WindowDriver::PumpPending();
        EXPECT_TRUE(dlg.IsWindowVisible());
        g_bWorkerRunning = false;
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_hWnd || !dlg.IsWindowVisible(); }));
    });
    EXPECT_EQ(IDOK, result);
}

} // namespace
