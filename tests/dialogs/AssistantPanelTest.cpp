// The assistant frame and its panel: the panel under the 74-pixel header, the
// controls and texts of each layout, the running count of a deep scan and the
// buttons that follow the worker and the main window's wish, scrolling, the
// pages the buttons open, and the presses of the main window's buttons: in
// order, only on the window handed to the panel, held back only by this
// process's own volume picker or disk-range chooser.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/WebPages.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DlgAssaist.h"
#include "platform/ShellOpenSeam.h"
#include "res/resource.h"
#include "tests/support/HangLimit.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// Separators are expected only from 0 up to 999,999,999,999,999,999; 10^18 and negative counts
// come back as plain digits.
TEST(AssistantPanel, CountGetsSeparatorsOnlyInItsRange) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {999999999999999999LL, "999,999,999,999,999,999"},
        {1000000000000000000LL, "1000000000000000000"},
        {-1234, "-1234"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(text, std::string(CDlgAssaist::FormatCount(n).GetString())) << n;
}

// A window that stands for the main window: titled "Palimor", with the
// hidden button and the four scan buttons, logging the buttons pressed.
class FakeMain {
public:
    // Index 0 is the hidden button; each caption's index is its control ID minus 100.
    static constexpr const char* kCaptions[] = {"ButtonP", "快速扫描", "分区全扫描", "分区深度扫描", "硬盘深度扫描"};

    // The object pointer goes into GWLP_USERDATA only after the window exists. Messages sent
    // during creation find no pointer, which Proc checks for.
    explicit FakeMain(const char* title = "Palimor") {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "PalimorFakeMain";
        ::RegisterClassA(&wc);  // a second registration fails harmlessly
        m_wnd = ::CreateWindowExA(0, "PalimorFakeMain", title, WS_POPUP | WS_VISIBLE, 300, 0, 400, 200, nullptr,
                                  nullptr, wc.hInstance, nullptr);
        ::SetWindowLongPtrA(m_wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        int id = 100;
        for (const char* caption : kCaptions) {
            // ID 100 is created without WS_VISIBLE, which makes it the hidden button; the buttons
            // sit 70 pixels apart.
            const DWORD style = WS_CHILD | BS_PUSHBUTTON | (id == 100 ? 0 : WS_VISIBLE);
            ::CreateWindowExA(0, "Button", caption, style, (id - 100) * 70, 10, 60, 20, m_wnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), wc.hInstance, nullptr);
            ++id;
        }
    }
    // Destroying the parent destroys its child buttons with it.
    ~FakeMain() { ::DestroyWindow(m_wnd); }
    HWND Wnd() const { return m_wnd; }
    std::vector<std::string> pressed;

private:
    // Logs the caption of a button that sends BN_CLICKED, indexed by its ID minus 100; IDs outside
    // 0..4 are ignored.
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            auto* self = reinterpret_cast<FakeMain*>(::GetWindowLongPtrA(wnd, GWLP_USERDATA));
            const int index = LOWORD(wParam) - 100;
            if (self && index >= 0 && index < 5) self->pressed.push_back(kCaptions[index]);
        }
        return ::DefWindowProcA(wnd, msg, wParam, lParam);
    }
    HWND m_wnd = nullptr;
};

// The frame made as the main window makes it, with its panel placed and the
// start layout applied.
class AssistantFrame : public ::testing::Test {
protected:
    // Resets the globals the panel reads, so one test's worker state or count does not leak into
    // the next. Then creates the frame modeless, sizes and shows it, and takes the panel it
    // placed.
    void SetUp() override {
        g_bWorkerRunning = false;
        g_qwCarvedFileCount = 0;
        ASSERT_TRUE(frame.Create(IDD_ASSAIST_MAIN, nullptr));
        frame.MoveWindow(0, 0, 200, 600);
        frame.ShowWindow(SW_SHOW);
        panel = frame.GetPanel();
        ASSERT_NE(nullptr, panel);
        // The first tick lays out the start.
        ASSERT_TRUE(WindowDriver::PumpUntil(
            [&] { return WindowDriver::Text(Item(IDC_AST_HEADING)) == "建议先运行快速扫描.只扫描被删除的文件."; }));
    }
    // Clears the worker flag and the shell-open hook so later tests open pages normally, then
    // destroys the frame if it still exists.
    void TearDown() override {
        g_bWorkerRunning = false;
        plm::SetShellOpenHandler(nullptr);
        if (frame.m_hWnd) frame.DestroyWindow();
    }
    HWND Item(int id) const { return ::GetDlgItem(panel->m_hWnd, id); }
    // A control counts as shown only when it is visible and has a non-empty rectangle, so one
    // shrunk to zero size does not count.
    bool IsShown(int id) const {
        RECT rc{};
        ::GetWindowRect(Item(id), &rc);
        return ::IsWindowVisible(Item(id)) && rc.right > rc.left && rc.bottom > rc.top;
    }
    // Walks the panel's direct children and returns the shown IDs sorted ascending, the same form
    // the layout cases use.
    std::vector<int> ShownIds() const {
        std::vector<int> ids;
        for (HWND c = ::GetWindow(panel->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
            if (IsShown(::GetDlgCtrlID(c))) ids.push_back(::GetDlgCtrlID(c));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // MapWindowPoints with a count of 2 converts both corners of the screen rectangle into frame
    // client coordinates.
    CRect PanelRectInFrame() const {
        CRect rc;
        ::GetWindowRect(panel->m_hWnd, &rc);
        ::MapWindowPoints(nullptr, frame.m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }
    CDLGAssaistmain frame;
    CDlgAssaist* panel = nullptr;
};

// Rectangles are compared as text, so a mismatch prints all four edges. The panel keeps its
// 195-pixel width after the frame is resized.
TEST_F(AssistantFrame, PanelSitsUnderTheHeaderAndKeepsThereAfterMoves) {
    CRect client;
    frame.GetClientRect(&client);
    auto show = [](const CRect& rc) {
        return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
               std::to_string(rc.bottom);
    };
    EXPECT_EQ(show(CRect(0, 74, 195, client.bottom)), show(PanelRectInFrame())) << "after a resize in place";
    frame.MoveWindow(30, 40, 260, 500);
    WindowDriver::PumpPending();
    frame.GetClientRect(&client);
    EXPECT_EQ(show(CRect(0, 74, 195, client.bottom)), show(PanelRectInFrame()));
    // The header drags the frame; Esc and Enter do not end it.
    CRect screen = client;
    frame.ClientToScreen(&screen);
    // A point 5 pixels into the client area must report HTCAPTION, so the header drags the frame.
    // Neither Escape nor Enter may close or hide it.
    EXPECT_EQ(HTCAPTION, frame.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.left + 5, screen.top + 5)));
    WindowDriver::PressKey(frame.m_hWnd, VK_ESCAPE);
    WindowDriver::PressKey(panel->m_hWnd, VK_RETURN);
    EXPECT_TRUE(::IsWindow(frame.m_hWnd) && frame.IsWindowVisible());
    EXPECT_TRUE(panel->IsWindowVisible());
}

// One layout: the frame method that applies it, the number GetLayout should report, the sorted
// shown IDs, texts by control, and control tops in panel client coordinates.
struct LayoutCase {
    const char* name;
    void (CDLGAssaistmain::*apply)();
    int number;
    std::vector<int> shown;
    std::map<int, std::string> texts;
    std::map<int, int> tops;
};

TEST_F(AssistantFrame, EachStageShowsItsControlsAndTexts) {
    const std::vector<int> notes = {IDC_AST_FEEDBACK, IDC_AST_FEEDBACK_NOTE, IDC_AST_MAIL_NOTE, IDC_AST_CONTACT};
    // Adds the four controls every layout shows, then sorts, matching ShownIds.
    auto with = [&](std::vector<int> ids) {
        ids.insert(ids.end(), notes.begin(), notes.end());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const LayoutCase cases[] = {
        {"before scan", &CDLGAssaistmain::ShowTipsBeforeScan, 0,
         with({IDC_AST_HEADING, IDC_AST_QUICK_SCAN, IDC_AST_ADVICE, IDC_AST_FULL_SCAN}),
         {{IDC_AST_HEADING, "建议先运行快速扫描.只扫描被删除的文件."},
          {IDC_AST_ADVICE, "如果你想恢复丢失(损坏)分区里面的文件? 请运行丢失/损坏分区扫描..."},
          {IDC_AST_FULL_SCAN, "分区全扫描"},
          {IDC_AST_CONTACT, "联系我们"}},
         {{IDC_AST_QUICK_SCAN, 67}, {IDC_AST_FULL_SCAN, 190}, {IDC_AST_CONTACT, 443}}},
        {"after quick scan", &CDLGAssaistmain::ShowTipsAfterQuickScan, 1,
         with({IDC_AST_HEADING, IDC_AST_FULL_SCAN, IDC_AST_ADVICE, IDC_AST_PARTITION_DEEP_SCAN,
               IDC_AST_DISK_DEEP_SCAN, IDC_AST_WHAT_IS_DEEP_SCAN}),
         {{IDC_AST_HEADING, "如果快速扫描没有找到你需要的文件, 请尝试全区扫描,扫描整个文件系统."},
          {IDC_AST_ADVICE, "如果全扫描没有找到你需要的文件, 请尝试深度扫描..."},
          {IDC_AST_FULL_SCAN, "分区全扫描"}},
         {{IDC_AST_FULL_SCAN, 89}, {IDC_AST_DISK_DEEP_SCAN, 255}, {IDC_AST_CONTACT, 551}}},
        {"after full scan", &CDLGAssaistmain::ShowTipsAfterFullScan, 1,
         with({IDC_AST_HEADING, IDC_AST_FULL_SCAN, IDC_AST_ADVICE, IDC_AST_PARTITION_DEEP_SCAN,
               IDC_AST_DISK_DEEP_SCAN, IDC_AST_WHAT_IS_DEEP_SCAN}),
         {{IDC_AST_HEADING, "如果你没有找到你想要的文件?可能是文件名的目录已经被删除,建议使用以下操作:"},
          {IDC_AST_ADVICE, "如果分区全扫描没有找到你想要的文件,请点击硬盘深度扫描..."},
          {IDC_AST_FULL_SCAN, "改变搜索过滤再试"}},
         {{IDC_AST_PARTITION_DEEP_SCAN, 134}, {IDC_AST_DISK_DEEP_SCAN, 320}, {IDC_AST_CONTACT, 573}}},
        {"after deep scan", &CDLGAssaistmain::ShowTipsAfterDeepScan, 2,
         with({IDC_AST_HEADING, IDC_AST_OTHER_TYPES, IDC_AST_NO_NAMES, IDC_AST_WHAT_IS_DEEP_SCAN, IDC_AST_ADVICE,
               IDC_AST_CHANGE_FILTER}),
         {{IDC_AST_HEADING, "你可能想知道:"},
          {IDC_AST_ADVICE,
           "如果你没有找到你想恢复的文件,有可能它已经被永久性的覆盖或者擦除了,或是本软件目前不支持的文件格式."}},
         {{IDC_AST_OTHER_TYPES, 67}, {IDC_AST_CHANGE_FILTER, 296}, {IDC_AST_CONTACT, 549}}},
    };
    // Deep first, so that every layout has to undo another one's work.
    for (int order : {3, 0, 1, 2, 3, 1, 0}) {
        const LayoutCase& c = cases[order];
        SCOPED_TRACE(c.name);
        // Scrolls a line down first, so a position of 0 afterwards has to come from the layout
        // change whenever there was room to scroll.
        panel->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
        (frame.*c.apply)();
        WindowDriver::PumpPending();
        EXPECT_EQ(c.number, panel->GetLayout());
        EXPECT_EQ(0, panel->GetScrollPosition()) << "a layout change scrolls back to the top";
        EXPECT_EQ(c.shown, ShownIds());
        for (const auto& [id, text] : c.texts) EXPECT_EQ(text, WindowDriver::Text(Item(id))) << id;
        for (const auto& [id, top] : c.tops) {
            CRect rc;
            ::GetWindowRect(Item(id), &rc);
            panel->ScreenToClient(&rc);
            EXPECT_EQ(top, rc.top) << id;
        }
    }
}

// The panel reads the worker flag and the count itself, so each change is awaited by pumping
// messages. While the worker runs, the advice shows the formatted count and every follower is
// disabled. When it stops, the fixed advice returns and all followers are enabled again.
TEST_F(AssistantFrame, ButtonsFollowTheWorkerAndTheMainWindowsWish) {
    frame.ShowTipsAfterDeepScan();
    const std::string fixed =
        "如果你没有找到你想恢复的文件,有可能它已经被永久性的覆盖或者擦除了,或是本软件目前不支持的文件格式.";
    const std::string prefix = "深度扫描已经找到文件数 : \r\n\r\n  ";
    HWND advice = Item(IDC_AST_ADVICE);
    const int followers[] = {IDC_AST_QUICK_SCAN, IDC_AST_FULL_SCAN, IDC_AST_CHANGE_FILTER, IDC_AST_FEEDBACK,
                             IDC_AST_CONTACT, IDC_AST_HEADING, IDC_AST_ADVICE, IDC_AST_MAIL_NOTE};
    // True only when every follower's enabled state matches.
    auto allEnabled = [&](bool enabled) {
        for (int id : followers)
            if (WindowDriver::IsEnabled(Item(id)) != enabled) return false;
        return true;
    };

    g_qwCarvedFileCount = 0;
    g_bWorkerRunning = true;
    EXPECT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::Text(advice) == prefix + "0"; }));
    EXPECT_TRUE(allEnabled(false));
    g_qwCarvedFileCount = 12345;
    // 12345 is expected as "12,345", the grouping FormatCount gives.
    EXPECT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::Text(advice) == prefix + "12,345"; }));
    g_bWorkerRunning = false;
    EXPECT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::Text(advice) == fixed && allEnabled(true); }));

    // The main window holds the panel back around its own dialogs.
    frame.EnablePanel(FALSE);
    EXPECT_TRUE(WindowDriver::PumpUntil([&] { return allEnabled(false); }));
    frame.EnablePanel(TRUE);
    EXPECT_TRUE(WindowDriver::PumpUntil([&] { return allEnabled(true); }));
}

TEST_F(AssistantFrame, ScrollsByLinePageAndDragWithinItsBounds) {
    // At 400 pixels high the contents no longer fit, so there is a range to scroll.
    frame.MoveWindow(0, 0, 200, 400);  // a page shorter than the contents
    WindowDriver::PumpPending();
    panel->SendMessage(WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(0, panel->GetScrollPosition());
    panel->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(0, panel->GetScrollPosition()) << "nothing above the top";

    // A thumb position far past the end is expected to clamp to the maximum M, and the scroll bar
    // shows the same position.
    panel->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100000), 0);
    const int M = panel->GetScrollPosition();
    ASSERT_GT(M, 0);
    EXPECT_EQ(M, ::GetScrollPos(panel->m_hWnd, SB_VERT));
    panel->SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(M, panel->GetScrollPosition()) << "nothing beyond the end";
    // A line is M/20 but at least 5: with M = 180 a line is 9, and with M = 60 it is 5.
    const int line = M / 20 > 5 ? M / 20 : 5;
    panel->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(M - line, panel->GetScrollPosition());

    // The contents move with the position: a control's top shifts by it.
    CRect before;
    ::GetWindowRect(Item(IDC_AST_HEADING), &before);
    panel->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
    CRect after;
    ::GetWindowRect(Item(IDC_AST_HEADING), &after);
    // Going from M - line back to 0 moves the heading down by exactly M - line pixels.
    EXPECT_EQ(M - line, after.top - before.top);

    // Dragging upwards scrolls down, and stops at the bounds.
    panel->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 300));
    panel->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 260));
    EXPECT_EQ(40, panel->GetScrollPosition());
    panel->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 2000));
    EXPECT_EQ(0, panel->GetScrollPosition());
    panel->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, -5000));
    EXPECT_EQ(M, panel->GetScrollPosition());
    panel->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(100, -5000));
    panel->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(100, 5000));
    EXPECT_EQ(M, panel->GetScrollPosition()) << "the drag ended with the button";
    EXPECT_EQ(nullptr, ::GetCapture());

    // A page that grows past the end brings the contents back with the bar.
    frame.MoveWindow(0, 0, 200, 1400);
    WindowDriver::PumpPending();
    EXPECT_EQ(0, panel->GetScrollPosition());
    EXPECT_EQ(0, ::GetScrollPos(panel->m_hWnd, SB_VERT));
}

TEST_F(AssistantFrame, HelpButtonsOpenTheirPages) {
    std::vector<std::string> opened;
    // Records each target instead of opening it, and reports success.
    plm::SetShellOpenHandler([&](void*, const std::string& target, int) {
        opened.push_back(target);
        return true;
    });
    frame.ShowTipsAfterDeepScan();
    WindowDriver::PumpPending();
    for (int id : {IDC_AST_NO_NAMES, IDC_AST_WHAT_IS_DEEP_SCAN, IDC_AST_OTHER_TYPES, IDC_AST_FEEDBACK}) {
        WindowDriver::ClickButton(Item(id));
        WindowDriver::PumpPending();
    }
    // The no-names and deep-scan help buttons both open the manual page; the other-types button
    // opens the support mail address.
    const std::vector<std::string> expected = {WebPageUrl(kManualPage), WebPageUrl(kManualPage), kSupportMail,
                                               WebPageUrl(kFeedbackPage)};
    EXPECT_EQ(expected, opened);
}

// Each scan button of the panel presses the hidden button, then its own
// scan button of the main window.
TEST_F(AssistantFrame, ScanButtonsPressTheHiddenButtonThenTheirScan) {
    FakeMain main;
    // The panel presses buttons only on the window handed to it here.
    frame.SetMainWindow(main.Wnd());
    // The change-filter button presses the same partition deep scan button as the partition deep
    // scan one does.
    const std::pair<int, const char*> cases[] = {
        {IDC_AST_QUICK_SCAN, "快速扫描"},
        {IDC_AST_FULL_SCAN, "分区全扫描"},
        {IDC_AST_PARTITION_DEEP_SCAN, "分区深度扫描"},
        {IDC_AST_CHANGE_FILTER, "分区深度扫描"},
        {IDC_AST_DISK_DEEP_SCAN, "硬盘深度扫描"},
    };
    for (const auto& [id, caption] : cases) {
        main.pressed.clear();
        panel->ClickMainButton(id);
        const std::vector<std::string> expected = {"ButtonP", caption};
        EXPECT_EQ(expected, main.pressed) << id;
    }
    // The panel's own button runs the same command.
    main.pressed.clear();
    // Goes through the panel's own command handling rather than calling ClickMainButton directly.
    WindowDriver::ClickButton(Item(IDC_AST_QUICK_SCAN));
    WindowDriver::PumpPending();
    EXPECT_EQ((std::vector<std::string>{"ButtonP", "快速扫描"}), main.pressed);
}

// While a top-level window of this process titled "Devices" or "Disk Range" exists, the press is
// held back. Once both are gone, the hidden button and the scan are pressed, giving two entries.
TEST_F(AssistantFrame, OwnPickerOrRangeChooserHoldsThePressBack) {
    FakeMain main;
    frame.SetMainWindow(main.Wnd());
    for (const char* title : {"Devices", "Disk Range"}) {
        HWND open = ::CreateWindowExA(0, "Static", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        main.pressed.clear();
        panel->ClickMainButton(IDC_AST_QUICK_SCAN);
        EXPECT_TRUE(main.pressed.empty()) << title;
        ::DestroyWindow(open);
    }
    main.pressed.clear();
    panel->ClickMainButton(IDC_AST_QUICK_SCAN);
    EXPECT_EQ(2u, main.pressed.size());
}

// ---- a second process with windows titled "Palimor" and "Devices" ----------------------

constexpr const char kDecoyReady[] = "PalimorAssistantDecoyReady";
// Named events shared with the second process: Ready is set there once its windows exist, and End
// is set here when the presses are done. This process creates both.
constexpr const char kDecoyEnd[] = "PalimorAssistantDecoyEnd";

// Run only as the second process (see below): shows the two windows, then
// reports how many of its buttons were pressed in its exit code.
TEST(DISABLED_AssistantDecoy, ShowsPalimorAndDevicesWindows) {
    // The DISABLED_ prefix keeps this test out of normal runs. The first process starts it with
    // --gtest_also_run_disabled_tests and a filter on its name.
    FakeMain main;
    HWND devices = ::CreateWindowExA(0, "Static", "Devices", WS_POPUP | WS_VISIBLE, 0, 300, 50, 20, nullptr, nullptr,
                                     nullptr, nullptr);
    // Both events must already exist. EVENT_MODIFY_STATE allows setting Ready, and SYNCHRONIZE
    // allows waiting on End.
    HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, kDecoyReady);
    HANDLE end = ::OpenEventA(SYNCHRONIZE, FALSE, kDecoyEnd);
    ASSERT_TRUE(ready && end);
    ::SetEvent(ready);
    // Until the first process is done with its presses (or a hang).
    const tst::HangClock::time_point deadline = tst::HangDeadline();
    // Waits up to 100 ms at a time for End or for input, and dispatches messages in between so the
    // windows keep answering. Stops at the hang deadline.
    while (::MsgWaitForMultipleObjects(1, &end, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 && !tst::Passed(deadline)) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
    }
    ::DestroyWindow(devices);
    ::ExitProcess(static_cast<UINT>(main.pressed.size()));
}

// Relaunches this executable as the second process and waits for its windows. It then presses from
// here and reads, from the child's exit code, how many of the child's buttons were pressed.
TEST_F(AssistantFrame, WindowsOfAnotherProcessAreNeitherPressedNorInTheWay) {
    // Manual-reset events, created before the child starts so that its OpenEventA finds them.
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, kDecoyReady);
    HANDLE end = ::CreateEventA(nullptr, TRUE, FALSE, kDecoyEnd);
    char exe[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string command = std::string("\"") + exe +
                          "\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_AssistantDecoy.*";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessA(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ready, tst::kHangLimitMs))
        << "the second process did not show its windows";

    // Without a main window of its own the panel presses nothing, though a
    // window titled "Palimor" exists.
    panel->ClickMainButton(IDC_AST_QUICK_SCAN);
    // With its own, the other process's "Devices" does not hold it back.
    FakeMain main("Palimor");
    // Here the main window belongs to this process; the other process's "Devices" window must not
    // hold the press back.
    frame.SetMainWindow(main.Wnd());
    panel->ClickMainButton(IDC_AST_FULL_SCAN);
    EXPECT_EQ((std::vector<std::string>{"ButtonP", "分区全扫描"}), main.pressed);

    ::SetEvent(end);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(info.hProcess, tst::kHangLimitMs));
    // Starts at 99, so a failed GetExitCodeProcess, which leaves it unchanged, cannot pass as zero
    // presses.
    DWORD pressedThere = 99;
    ::GetExitCodeProcess(info.hProcess, &pressedThere);
    EXPECT_EQ(0u, pressedThere) << "a button of the other process was pressed";
    ::CloseHandle(info.hProcess);
    ::CloseHandle(info.hThread);
    ::CloseHandle(ready);
    ::CloseHandle(end);
}

} // namespace
