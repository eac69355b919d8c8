// The XP push button paints through DrawItem: each case draws the button into
// an off-screen picture with a chosen item state and reads the face, border
// and caption pixels back.
#include <gtest/gtest.h>

#include <memory>

#include "controls/XPButton.h"
#include "tests/controls/Canvas.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// ID of the dialog item that the fixture, and each face case, attaches a CXPButton to.
constexpr int kButtonId = 1001;

// Fixture: creates a dialog with two push buttons, attaches the first to `button`, and records the
// button's client rectangle and its face. The face is that rectangle shrunk by the system edge
// sizes on every side: with 2-pixel edges, an 80 by 26 client gives a face from (2,2) to (78,24).
class XPButtonHost : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("按钮", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 200, 120);
        tmpl->Button("确定", kButtonId, 10, 10, 80, 16).Button("Other", 1002, 10, 60, 80, 16);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        // Subclassing sends the real window's messages through CXPButton, so DrawItem and the
        // hover handling act on an existing window.
        ASSERT_TRUE(button.SubclassDlgItem(kButtonId, &host));
        button.GetClientRect(&rc);
        edgeX = GetSystemMetrics(SM_CXEDGE);
        edgeY = GetSystemMetrics(SM_CYEDGE);
        face = rc;
        face.DeflateRect(edgeX, edgeY);
    }
    // The dialog is destroyed before its CWnd members go out of scope; AfxDeleteTempMaps then
    // frees the temporary CWnd objects MFC made for handles during the test.
    void TearDown() override {
        host.DestroyWindow();
        AfxDeleteTempMaps();
    }
    // Draws the button as its parent would ask for it.
    void Paint(tst::Canvas& canvas, UINT itemState) {
        // Fills what a parent passes with WM_DRAWITEM: ODA_DRAWENTIRE asks for the whole button,
        // itemState picks the look, and hDC is the canvas, so the result can be read back pixel by
        // pixel.
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = kButtonId;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = itemState;
        dis.hwndItem = button.m_hWnd;
        dis.hDC = canvas.dc.m_hDC;
        dis.rcItem = rc;
        button.DrawItem(&dis);
    }
    // Entry of the 64-step table that face row y takes.
    int Entry(int y) const { return std::min(63, y * 63 / face.Height()); }
    // Dark pixels (caption ink) inside the face, as a bounding box.
    CRect InkBox(const tst::Canvas& canvas) const {
        // The box starts inverted, so when no pixel counts as ink, left stays above right, which
        // the caption check tests for.
        CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (int y = face.top + 3; y < face.bottom - 3; ++y)
            for (int x = face.left + 3; x < face.right - 3; ++x) {
                COLORREF c = canvas.At(x, y);
                // A pixel is ink when all three channels are below 0x60; the 3-pixel inset keeps
                // the borders out of the scan.
                if (GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60) {
                    box.left = std::min<int>(box.left, x);
                    box.top = std::min<int>(box.top, y);
                    // The right and bottom edges are exclusive, hence the +1: a single ink pixel
                    // at (10,5) gives the box (10,5)-(11,6).
                    box.right = std::max<int>(box.right, x + 1);
                    box.bottom = std::max<int>(box.bottom, y + 1);
                }
            }
        return box;
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    CXPButton button;
    CRect rc, face;
    int edgeX = 0, edgeY = 0;
};

// Masking with BS_TYPEMASK compares only the button type, whatever other style bits are set.
TEST_F(XPButtonHost, BindingMakesTheButtonOwnerDrawn) {
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), button.GetStyle() & BS_TYPEMASK);
    EXPECT_FALSE(button.IsHovering());
    EXPECT_FALSE(button.IsTracking());
}

struct XPFaceCase {
    bool secondFace;
    bool hovering;
    UINT itemState;
    int r3, b3;  // divisors of i for red/green and for blue (0: second face)
};

// Each face row is checked against its entry i. The first face is RGB(255 - i/r3, 255 - i/r3, 255
// - i/b3), and the second is RGB(255 - i, 255 - i/2, 255 - i/4). For i = 30, the plain first face
// gives (245, 245, 249) and the second gives (225, 240, 248).
TEST_F(XPButtonHost, FaceShadingByStateAndFace) {
    const XPFaceCase cases[] = {
        {false, false, 0, 3, 5},           {false, false, ODS_SELECTED, 3, 4}, {false, false, ODS_DEFAULT, 3, 4},
        {false, true, 0, 4, 5},            {false, true, ODS_SELECTED, 4, 3},  {true, false, 0, 0, 0},
        {true, true, ODS_SELECTED, 0, 0},
    };
    for (const XPFaceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "second " << c.secondFace << " hovering " << c.hovering << " state "
                                          << c.itemState);
        // A new object per case, so the face choice, made before subclassing, and the hover state
        // do not carry over between cases.
        CXPButton fresh;
        if (c.secondFace) {
            EXPECT_EQ(0, fresh.UseSecondFace());
        }
        // The window is taken from the fixture's button first, so only one CWnd is attached to it
        // at a time. The end of the loop hands it back for TearDown and the next case.
        button.UnsubclassWindow();
        ASSERT_TRUE(fresh.SubclassDlgItem(kButtonId, &host));
        if (c.hovering) fresh.SendMessage(WM_MOUSEHOVER, 0, 0);
        tst::Canvas canvas(rc.Width(), rc.Height());
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.itemState = c.itemState;
        dis.hwndItem = fresh.m_hWnd;
        dis.hDC = canvas.dc.m_hDC;
        dis.rcItem = rc;
        fresh.DrawItem(&dis);
        // Four pixels into the face: clear of the borders and the caption.
        for (int y = face.top + 1; y <= face.bottom - 1; ++y) {
            const int i = Entry(y);
            COLORREF want = c.secondFace ? RGB(255 - i, 255 - i / 2, 255 - i / 4)
                                         : RGB(255 - i / c.r3, 255 - i / c.r3, 255 - i / c.b3);
            // A fatal mismatch returns from the whole test body, so later cases and the
            // re-subclassing at the end of the loop do not run.
            ASSERT_EQ(want, canvas.At(face.left + 4, y)) << "row " << y;
        }
        fresh.UnsubclassWindow();
        ASSERT_TRUE(button.SubclassDlgItem(kButtonId, &host));
    }
}

// A 10-pixel-high button has a face only a few rows high. With 2-pixel edges it runs from row 2 to
// row 8 (height 6): rows 7 and 8 give 73 and 84, both clamped to 63, while row 2 gives 21.
TEST_F(XPButtonHost, LastRowsOfASmallButtonTakeTheDarkestEntry) {
    button.MoveWindow(0, 0, 60, 10);
    button.GetClientRect(&rc);
    face = rc;
    face.DeflateRect(edgeX, edgeY);
    tst::Canvas canvas(rc.Width(), rc.Height());
    Paint(canvas, 0);
    // Entry 63 on the first face: 63/3 = 21 and 63/5 = 12, so (234, 234, 243).
    const COLORREF darkest = RGB(255 - 63 / 3, 255 - 63 / 3, 255 - 63 / 5);
    // face.bottom is exclusive in CRect, yet the row on it is expected in the darkest entry as
    // well.
    EXPECT_EQ(darkest, canvas.At(4, face.bottom)) << "the face's bottom edge row is painted too";
    EXPECT_EQ(darkest, canvas.At(4, face.bottom - 1));
    const int i = face.top * 63 / face.Height();
    EXPECT_EQ(RGB(255 - i / 3, 255 - i / 3, 255 - i / 5), canvas.At(4, face.top));
}

TEST_F(XPButtonHost, HoverAndFocusBorders) {
    const int midY = (face.top + face.bottom) / 2;
    const int midX = face.left + 6;
    const int L = face.left, R = face.right, T = face.top, B = face.bottom;

    // Focused, not under the mouse: thick focus pens and a dotted focus rectangle.
    {
        tst::Canvas canvas(rc.Width(), rc.Height());
        Paint(canvas, ODS_FOCUS);
        EXPECT_EQ(0xFCC699u, canvas.At(L + 1, midY));
        EXPECT_EQ(0xFCBDA2u, canvas.At(R - 2, midY));
        // Counts the pen colour in column L between rows T+3 and B-3. Some of those B-T-6 pixels
        // must have it, but not all, so the line is broken.
        int penPixels = canvas.CountColour(CRect(L, T + 3, L + 1, B - 3), 0xFCC699);
        EXPECT_GT(penPixels, 0);
        EXPECT_LT(penPixels, B - T - 6) << "the dotted focus rectangle crosses the left pen";
    }
    // Under the mouse (focused or not): thin hover pens, no focus rectangle.
    button.SendMessage(WM_MOUSEHOVER, 0, 0);
    EXPECT_TRUE(button.IsHovering());
    for (UINT state : {0u, static_cast<UINT>(ODS_FOCUS)}) {
        tst::Canvas canvas(rc.Width(), rc.Height());
        Paint(canvas, state);
        EXPECT_EQ(0xF0D395u, canvas.At(L, midY)) << state;
        EXPECT_EQ(0xFAD996u, canvas.At(R - 1, midY)) << state;
        EXPECT_EQ(0xFFE197u, canvas.At(midX, T)) << state;
        EXPECT_EQ(0xFCBCA7u, canvas.At(midX, B)) << state;
        // Column L, from T+2 up to B (exclusive), must be the pen colour in every one of its B-T-2
        // rows.
        EXPECT_EQ(B - T - 2, canvas.CountColour(CRect(L, T + 2, L + 1, B), 0xF0D395)) << "a whole line: " << state;
        EXPECT_NE(0xF0D395u, canvas.At(L + 1, midY)) << "one pixel wide";
    }
    // Neither: no border at all.
    button.SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(button.IsHovering());
    tst::Canvas canvas(rc.Width(), rc.Height());
    Paint(canvas, 0);
    const int i = Entry(midY);
    EXPECT_EQ(RGB(255 - i / 3, 255 - i / 3, 255 - i / 5), canvas.At(L, midY));
}

TEST_F(XPButtonHost, PressedCaptionMovesOnePixelAndDisabledIsGreyed) {
    tst::Canvas normal(rc.Width(), rc.Height());
    Paint(normal, 0);
    tst::Canvas pressed(rc.Width(), rc.Height());
    Paint(pressed, ODS_SELECTED);
    CRect a = InkBox(normal);
    CRect b = InkBox(pressed);
    ASSERT_LT(a.left, a.right) << "the caption is drawn";
    EXPECT_EQ(a.left + 1, b.left);
    EXPECT_EQ(a.top + 1, b.top);
    EXPECT_EQ(a.Width(), b.Width());
    // Centred on the face (integer halves of the text's extent).
    EXPECT_NEAR((a.left + a.right) / 2, face.CenterPoint().x, 3);

    tst::Canvas disabled(rc.Width(), rc.Height());
    Paint(disabled, ODS_DISABLED);
    // Disabled: not one pure-black pixel in the face, some in the 3D shadow colour, and the face
    // at mid height keeps its normal shading.
    EXPECT_EQ(0, disabled.CountColour(face, 0x000000)) << "no caption in the normal text colour";
    EXPECT_GT(disabled.CountColour(face, GetSysColor(COLOR_3DSHADOW)), 0) << "the caption is embossed grey";
    const int midY = (face.top + face.bottom) / 2;
    const int i = Entry(midY);
    EXPECT_EQ(RGB(255 - i / 3, 255 - i / 3, 255 - i / 5), disabled.At(face.left + 4, midY)) << "the normal face";
}

// Mouse tracking of a real window: the hover notification comes once the
// mouse rests on the button, the leave notification when it goes away, and
// the next move asks for tracking again.
TEST_F(XPButtonHost, TracksTheMouseInAndOut) {
    // Moves the real cursor. Hover is reported only once the mouse rests, so messages are pumped
    // until the flag turns; a false result stops the test.
    WindowDriver::MoveMouse(button.m_hWnd, WindowDriver::CenterOf(button.m_hWnd));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return button.IsHovering(); }));
    EXPECT_TRUE(button.IsTracking());

    // Moving onto the second button takes the mouse off this one without leaving the dialog.
    HWND other = host.GetDlgItem(1002)->m_hWnd;
    WindowDriver::MoveMouse(other, WindowDriver::CenterOf(other));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !button.IsHovering(); }));
    EXPECT_FALSE(button.IsTracking());

    WindowDriver::MoveMouse(button.m_hWnd, WindowDriver::CenterOf(button.m_hWnd));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return button.IsHovering(); }));
}

} // namespace
