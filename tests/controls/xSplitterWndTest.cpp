// The splitter bar between a left pane and right panes: where the panes go,
// how far the bar may be dragged, the drag loop's ways out and the note to
// the parent, driven by messages and once by real input.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <vector>

#include "controls/xSplitterWnd.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

namespace {

using tst::WindowDriver;

// Dialog item IDs: the left pane, the bar, and two right panes; the wide pane reaches further
// right than the narrow one.
constexpr WORD kLeft = 10, kBar = 20, kWide = 30, kNarrow = 31;

// A modeless dialog that keeps the splitter's notes.
class Host : public CDialog {
public:
    // Destroys the modeless dialog if it still exists and frees MFC's temporary handle maps.
    ~Host() override {
        if (m_hWnd) DestroyWindow();
        AfxDeleteTempMaps();
    }
    struct Note {
        int dx;
        int id;
    };
    std::vector<Note> notes;

protected:
    // Logs every kNotifyMoved message before normal handling. wParam goes through INT_PTR to int,
    // so a leftward move such as -111 keeps its sign.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == CxSplitterWnd::kNotifyMoved)
            notes.push_back({static_cast<int>(static_cast<INT_PTR>(wParam)), static_cast<int>(lParam)});
        return CDialog::WindowProc(message, wParam, lParam);
    }
    // Empty overrides, so an Enter or Escape that reaches the dialog does not end it through
    // CDialog's default handlers.
    void OnOK() override {}
    void OnCancel() override {}
};

class Splitter : public ::testing::Test {
protected:
    // Before layout, the left pane ends at 100, the bar spans 101 to 106, and both right panes
    // start at 108. RecalcLayout is expected to move the panes to one pixel off each side of the
    // bar.
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("splitter", WS_POPUP | WS_VISIBLE, 0, 0, 200, 120);
        tmpl->Static("", kLeft, 0, 0, 10, 10, WS_BORDER);
        tmpl->Static("", kBar, 0, 0, 10, 10, SS_ETCHEDFRAME);
        tmpl->Static("", kWide, 0, 0, 10, 10, WS_BORDER);
        tmpl->Static("", kNarrow, 0, 0, 10, 10, WS_BORDER);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        host.MoveWindow(100, 100, 420, 220);
        Place(kLeft, 10, 10, 100, 150);
        Place(kBar, 101, 10, 106, 150);
        Place(kWide, 108, 10, 380, 150);
        Place(kNarrow, 108, 160, 300, 200);
        ASSERT_EQ(1, bar.BindWithControl(&host, kBar));
        // Minimum widths of 10 on the left and 50 on the right; these set the drag limits tested
        // below.
        bar.SetMinWidth(10, 50);
        bar.AttachAsLeftPane(kLeft);
        bar.AttachAsRightPane(kWide);
        bar.AttachAsRightPane(kNarrow);
        bar.RecalcLayout();
        WindowDriver::PumpPending();
    }
    void TearDown() override {
        ::ClipCursor(nullptr);
        bar.Unbind();
    }
    // Takes left, top, right and bottom edges and turns them into the width and height that
    // MoveWindow expects.
    void Place(WORD id, int l, int t, int r, int b) { host.GetDlgItem(id)->MoveWindow(l, t, r - l, b - t); }
    CRect Client(WORD id) {
        CRect rc;
        host.GetDlgItem(id)->GetWindowRect(&rc);
        host.ScreenToClient(&rc);
        return rc;
    }
    CPoint Origin() {
        CPoint o(0, 0);
        host.ClientToScreen(&o);
        return o;
    }
    // Presses the bar at `press` with the given messages already waiting.
    void Drag(CPoint press, const std::vector<MSG>& queued) {
        CPoint screen = press;
        bar.ClientToScreen(&screen);
        ::SetCursorPos(screen.x, screen.y);
        WindowDriver::PumpPending();
        for (const MSG& m : queued) ::PostMessageA(m.hwnd ? m.hwnd : bar.m_hWnd, m.message, m.wParam, m.lParam);
        bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(press.x, press.y));
        WindowDriver::PumpPending();
    }
    static MSG Move(int x, int y) { return MSG{nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y), 0, {}}; }
    static MSG Message(UINT message, WPARAM wParam = 0) { return MSG{nullptr, message, wParam, 0, 0, {}}; }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    Host host;
    CxSplitterWnd bar;
};

// Binding gives the bar SS_NOTIFY so the static control takes clicks, fits the panes one pixel off
// each side while their outer edges stay, and shows the size cursor. Unbind detaches the window
// and empties both pane lists.
TEST_F(Splitter, BindingFitsThePanesAndTakesClicks) {
    EXPECT_TRUE(bar.m_hWnd != nullptr);
    EXPECT_TRUE(bar.GetStyle() & SS_NOTIFY);
    EXPECT_EQ(100, Client(kLeft).right);   // bar.left - 1
    EXPECT_EQ(107, Client(kWide).left);    // bar.right + 1
    EXPECT_EQ(107, Client(kNarrow).left);
    EXPECT_EQ(380, Client(kWide).right);   // outer edges stay
    EXPECT_EQ(160, Client(kNarrow).top);

    EXPECT_TRUE(bar.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(bar.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(::LoadCursor(nullptr, IDC_SIZEWE), ::GetCursor());

    bar.Unbind();
    EXPECT_EQ(nullptr, bar.m_hWnd);
    EXPECT_TRUE(bar.LeftPanes().empty());
    EXPECT_TRUE(bar.RightPanes().empty());
}

// The right limit follows the right pane whose right edge lies furthest left.
TEST_F(Splitter, LimitsKeepTheMinimumWidths) {
    const CPoint o = Origin();
    CRect screenBar;
    bar.GetWindowRect(&screenBar);
    CRect clip;
    ASSERT_TRUE(bar.GetDragLimits(CPoint(2, 5), &clip));
    const int lo = o.x + 10 + 10;   // the left pane's left edge + 10
    const int hi = o.x + 300 - 50;  // the narrow pane's right edge - 50
    // The clip holds cursor positions, not bar positions: for the 5-pixel bar pressed 2 pixels in,
    // it runs from lo + 2 to hi - 3 + 1 = o.x + 248.
    EXPECT_EQ(CRect(lo + 2, screenBar.top, hi - (screenBar.Width() - 2) + 1, screenBar.bottom), clip);

    // With 200 on each side the limits cross (10 + 200 = 210 against 300 - 200 = 100), so no
    // limits are given, and a drag neither moves the bar nor sends a note.
    bar.SetMinWidth(200, 200);
    EXPECT_FALSE(bar.GetDragLimits(CPoint(2, 5), &clip));
    Drag(CPoint(2, 5), {Move(40, 5), Message(WM_LBUTTONUP)});
    EXPECT_EQ(101, Client(kBar).left);
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Splitter, DragMovesTheBarAndThePanesAndTellsTheParent) {
    // Moves are in bar client coordinates from a press at x = 2. The last move, at 32, gives dx =
    // 30, so the bar goes from 101 to 131.
    Drag(CPoint(2, 5), {Move(10, 5), Move(32, 7), Message(WM_LBUTTONUP)});
    EXPECT_EQ(CRect(131, 10, 136, 150), Client(kBar));
    EXPECT_EQ(130, Client(kLeft).right);
    EXPECT_EQ(137, Client(kWide).left);
    EXPECT_EQ(137, Client(kNarrow).left);
    ASSERT_EQ(1u, host.notes.size());
    EXPECT_EQ(30, host.notes[0].dx);
    EXPECT_EQ(kBar, host.notes[0].id);
    EXPECT_EQ(nullptr, ::GetCapture());

    // Back to the left, past the limit: the bar stops 10 pixels right of the pane's left edge.
    Drag(CPoint(2, 5), {Move(-500, 5), Message(WM_LBUTTONUP)});
    EXPECT_EQ(20, Client(kBar).left);
    EXPECT_EQ(19, Client(kLeft).right);
    ASSERT_EQ(2u, host.notes.size());
    // From 131 back to 20: dx = 20 - 131 = -111.
    EXPECT_EQ(-111, host.notes[1].dx);

    // And far right: the bar's right edge stops 50 pixels left of the narrow pane's right edge.
    Drag(CPoint(2, 5), {Move(900, 5), Message(WM_LBUTTONUP)});
    // 300 - 50 = 250.
    EXPECT_EQ(250, Client(kBar).right);
}

// The cases run in sequence from wherever the previous one left the bar, starting at 101, with
// each move relative to x = 2. Button up after +20 gives 121. Escape after +20 keeps 141. The
// right button after -10 gives 131. The ignored key, then +10, gives 141. Out and back nets 0.
TEST_F(Splitter, EveryWayOutKeepsTheLastPosition) {
    struct Case {
        const char* name;
        std::vector<MSG> queued;
        int left;
    } cases[] = {
        {"left button up", {Move(22, 5), Message(WM_LBUTTONUP)}, 121},
        {"Escape", {Move(22, 5), Message(WM_KEYDOWN, VK_ESCAPE)}, 141},
        {"right button", {Move(-8, 5), Message(WM_RBUTTONDOWN)}, 131},
        {"other keys are ignored", {Message(WM_KEYDOWN, 'A'), Move(12, 5), Message(WM_LBUTTONUP)}, 141},
        {"back where it started", {Move(30, 5), Move(2, 5), Message(WM_LBUTTONUP)}, 141},
    };
    size_t notes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Client(kBar).left;
        Drag(CPoint(2, 5), c.queued);
        EXPECT_EQ(c.left, Client(kBar).left);
        EXPECT_EQ(nullptr, ::GetCapture());
        // A note is expected only when a case changed the bar's position.
        if (c.left != before) ++notes;
        EXPECT_EQ(notes, host.notes.size());
    }
}

// With another window holding the capture, the press must start no drag. The posted move, pumped
// afterwards, moves nothing and sends no note.
TEST_F(Splitter, PressWhileAnotherWindowHoldsTheCaptureDoesNothing) {
    ::SetCapture(host.GetDlgItem(kWide)->m_hWnd);
    ::PostMessageA(bar.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 5));
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 5));
    EXPECT_EQ(host.GetDlgItem(kWide)->m_hWnd, ::GetCapture());
    ::ReleaseCapture();
    WindowDriver::PumpPending();
    EXPECT_EQ(101, Client(kBar).left);
    EXPECT_TRUE(host.notes.empty());
}

// The mouse itself: press on the bar, move in steps, release.
TEST_F(Splitter, RealMouseDrag) {
    CPoint press(2, 20);
    bar.ClientToScreen(&press);
    // Absolute mouse input spans 0 to 65535 across the screen, so positions are scaled against the
    // last pixel: x = 0 maps to 0, and x = screenW maps to 65535.
    const int screenW = ::GetSystemMetrics(SM_CXSCREEN) - 1, screenH = ::GetSystemMetrics(SM_CYSCREEN) - 1;
    auto at = [&](int x, int y, DWORD flags) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = MulDiv(x, 65535, screenW);
        in.mi.dy = MulDiv(y, 65535, screenH);
        in.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags;
        return in;
    };
    // Move to the press point, press there, make eight moves of 5 pixels to the right, then
    // release at +40.
    std::vector<INPUT> inputs = {at(press.x, press.y, 0), at(press.x, press.y, MOUSEEVENTF_LEFTDOWN)};
    for (int step = 1; step <= 8; ++step) inputs.push_back(at(press.x + step * 5, press.y, 0));
    inputs.push_back(at(press.x + 40, press.y, MOUSEEVENTF_LEFTUP));
    host.SetForegroundWindow();
    WindowDriver::PumpPending();
    // SendInput returns how many events it inserted; every one must go in for the drag to be
    // whole.
    ASSERT_EQ(inputs.size(), ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !host.notes.empty(); }));
    WindowDriver::PumpPending();
    // The system turns the positions into its own units and back: a pixel either way.
    const int dx = host.notes.back().dx;
    EXPECT_NEAR(40, dx, 1);
    // The bar and the panes on both sides moved by the dx the note reported.
    EXPECT_EQ(101 + dx, Client(kBar).left);
    EXPECT_EQ(100 + dx, Client(kLeft).right);
    EXPECT_EQ(107 + dx, Client(kWide).left);
    EXPECT_EQ(nullptr, ::GetCapture());
}

} // namespace
