// The caption buttons of the main window: their two bands at rest, the solid
// fill under the mouse (red on the close button), the icon alone moving when
// pressed, and the repaint request when the mouse leaves.
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "controls/ButtonST/BtnST.h"
#include "controls/ButtonST/BtnSTsys.h"
#include "controls/TitleBanner.h"
#include "res/resource.h"
#include "tests/controls/BtnSTTestHost.h"

using btntest::BandColour;
using btntest::BoxOf;
using btntest::Probe;
using tst::WindowDriver;
using BtnSTsysHost = btntest::HostTest;

namespace {

// Start and end colours of the upper and lower bands; RestColour hands them to BandColour with
// each band's first and last row.
constexpr COLORREF kUpperC1 = 0xCF9F7A, kUpperC2 = 0xD0A27A;
constexpr COLORREF kLowerC1 = 0xB97B40, kLowerC2 = 0xBA7D43;

// The colour a caption button shows at rest on row y of a button h high.
COLORREF RestColour(int y, int h) {
    // The upper band spans rows 0 to 13 whatever the height; the lower band takes row 14 to the
    // bottom, so for h = 22 it covers rows 14 to 21.
    return y < 14 ? BandColour(kUpperC1, kUpperC2, 0, 14, y) : BandColour(kLowerC1, kLowerC2, 14, h, y);
}

// As the main window sets up each of its caption buttons.
void ConfigureLikeTheMainWindow(CBtnSTsys& b, bool close, int icon) {
    b.SetFlat(TRUE);
    b.DrawBorder(FALSE);
    // SetCloseStyle takes 1 for the close button and 0 for the others.
    b.SetCloseStyle(close ? 1 : 0);
    b.SetIcon(icon, 0);
}

TEST_F(BtnSTsysHost, TwoBandsAtRestASolidFillUnderTheMouse) {
    Probe<CBtnSTsys> b;
    Open(b, BS_PUSHBUTTON, 30, 22);
    ConfigureLikeTheMainWindow(b, false, 0);
    const CRect all(0, 0, 30, 22);

    // Set to 1 first so that reading 0 after the paint proves that painting the bands resets it.
    g_TitleBanner.SetLightText(1);
    tst::Canvas rest(30, 22);
    b.Paint(rest);
    EXPECT_EQ(0, g_TitleBanner.GetLightText()) << "the bands set the dark tone";
    for (int y = 0; y < 22; ++y)
        for (int x : {0, 15, 29}) ASSERT_EQ(RestColour(y, 22), rest.At(x, y)) << x << "," << y;
    EXPECT_NE(rest.At(0, 13), rest.At(0, 14)) << "rows 0-13 form the lighter band";

    b.m_bHover = TRUE;
    tst::Canvas lit(30, 22);
    b.Paint(lit);
    // All 30 x 22 = 660 pixels share one colour: nothing is drawn over the lit fill.
    EXPECT_EQ(30 * 22, lit.CountColour(all, 0xDD8B43));

    b.SetCloseStyle(1);
    tst::Canvas closeLit(30, 22);
    b.Paint(closeLit);
    // Close style changes the lit fill; at rest it shows the same bands, as the loop below checks.
    EXPECT_EQ(30 * 22, closeLit.CountColour(all, 0x4747D9));

    b.m_bHover = FALSE;
    tst::Canvas closeRest(30, 22);
    b.Paint(closeRest);
    for (int y = 0; y < 22; ++y) ASSERT_EQ(RestColour(y, 22), closeRest.At(3, y)) << y;
}

TEST_F(BtnSTsysHost, PressingMovesOnlyTheIcon) {
    Probe<CBtnSTsys> b;
    Open(b, BS_PUSHBUTTON, 33, 21);
    ConfigureLikeTheMainWindow(b, true, IDI_CAPTION_CLOSE);
    // SetIcon(icon, 0) fills the first slot only; the second stays empty.
    ASSERT_NE(nullptr, b.m_icons[0].hIcon);
    EXPECT_EQ(nullptr, b.m_icons[1].hIcon);

    tst::Canvas rest(33, 21);
    b.Paint(rest);
    tst::Canvas pressed(33, 21);
    b.Paint(pressed, ODS_SELECTED | ODS_FOCUS);

    // The icon, centred: 16 x 16 at ((33 - 16) / 2, (21 - 16) / 2) = (8, 2).
    const CRect ink = BoxOf(rest, RGB(255, 255, 255));
    ASSERT_LT(ink.left, ink.right) << "the icon's white strokes";
    // Only bounds are checked, because the white strokes need not touch the icon's edges.
    EXPECT_TRUE(ink.left >= 8 && ink.right <= 24 && ink.top >= 2 && ink.bottom <= 18);
    CRect moved = ink;
    moved.OffsetRect(1, 1);
    EXPECT_EQ(moved, BoxOf(pressed, RGB(255, 255, 255)));

    // No border, no focus rectangle: the face outside the icon is the same.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
            // Skips 17 by 17 pixels from (8, 2): the 16-pixel icon plus the one-pixel shift when
            // pressed.
            if (x >= 8 && x < 25 && y >= 2 && y < 19) continue;
            // Outside the icon the pressed face equals the rest bands, so pressing adds no border,
            // edge or focus rectangle.
            ASSERT_EQ(RestColour(y, 21), pressed.At(x, y)) << x << "," << y;
        }
}

TEST_F(BtnSTsysHost, LeavingRaisesTheRepaintRequest) {
    Probe<CBtnSTsys> b;
    Open(b, BS_PUSHBUTTON, 30, 22);
    ConfigureLikeTheMainWindow(b, false, IDI_CAPTION_MENU);

    g_bRepaintRequest = false;
    b.m_bHover = TRUE;
    // Clears any pending update, so an update region afterwards can only come from the leave
    // handler.
    b.ValidateRect(nullptr);
    b.SendMessage(WM_MOUSELEAVE);
    EXPECT_TRUE(g_bRepaintRequest);
    EXPECT_FALSE(b.m_bHover);
    EXPECT_TRUE(b.GetUpdateRect(nullptr));

    // Also when it was not lit; and the button repaints itself either way.
    g_bRepaintRequest = false;
    b.ValidateRect(nullptr);
    b.SendMessage(WM_MOUSELEAVE);
    EXPECT_TRUE(g_bRepaintRequest);
    EXPECT_TRUE(b.GetUpdateRect(nullptr));

    // The plain member does not ask.
    Probe<CBtnST> plain;
    // A plain CBtnST on the second control is the counter-case, given the same message.
    ASSERT_TRUE(plain.SubclassDlgItem(btntest::kSecond, &host));
    g_bRepaintRequest = false;
    plain.m_bHover = TRUE;
    plain.SendMessage(WM_MOUSELEAVE);
    EXPECT_FALSE(plain.m_bHover);
    EXPECT_FALSE(g_bRepaintRequest);
}

TEST_F(BtnSTsysHost, CloseStyleShowsAtTheNextPaintAndTransparencyNever) {
    Probe<CBtnSTsys> b;
    Open(b, BS_PUSHBUTTON, 30, 22);
    ConfigureLikeTheMainWindow(b, false, 0);
    // Processes the paints queued by creation before the update region is cleared, so
    // GetUpdateRect below sees only what SetCloseStyle queued.
    WindowDriver::PumpPending();
    b.ValidateRect(nullptr);
    b.SetCloseStyle(1);
    EXPECT_FALSE(b.GetUpdateRect(nullptr)) << "no repaint of its own";
    EXPECT_EQ(1u, b.SetLightBackground(1));
    EXPECT_EQ(1u, b.Flash());

    tst::Canvas before(30, 22);
    b.Paint(before);
    b.DrawTransparent();
    tst::Canvas after(30, 22);
    b.Paint(after);
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(before.At(x, y), after.At(x, y)) << x << "," << y;
}

// The four caption buttons in a real window, lit by the mouse and put out
// again, as the screen shows them.
TEST(BtnSTsysWindow, CaptionButtonsOfTheMainWindow) {
    ::SetCursorPos(1270, 1010);
    tst::DialogTemplate tmpl("Palimor", WS_POPUP | WS_VISIBLE, 0, 0, 468, 60);
    // Four buttons along the top of a popup window; the close button's right edge, 446 + 22, meets
    // the window's width of 468.
    tmpl.Button("", IDC_CAPTION_MAXIMIZE, 415, 0, 22, 14)
        .Button("", IDC_CAPTION_MINIMIZE, 396, 0, 17, 14)
        .Button("", IDC_CAPTION_CLOSE, 446, 0, 22, 14)
        .Button("", IDC_CAPTION_MENU, 377, 0, 16, 14);
    btntest::Host host;
    ASSERT_TRUE(host.Open(tmpl));
    Probe<CBtnSTsys> close, maximise, minimise, menu;
    ASSERT_TRUE(close.SubclassDlgItem(IDC_CAPTION_CLOSE, &host));
    ASSERT_TRUE(maximise.SubclassDlgItem(IDC_CAPTION_MAXIMIZE, &host));
    ASSERT_TRUE(minimise.SubclassDlgItem(IDC_CAPTION_MINIMIZE, &host));
    ASSERT_TRUE(menu.SubclassDlgItem(IDC_CAPTION_MENU, &host));
    ConfigureLikeTheMainWindow(close, true, IDI_CAPTION_CLOSE);
    ConfigureLikeTheMainWindow(maximise, false, IDI_CAPTION_MAXIMIZE);
    ConfigureLikeTheMainWindow(minimise, false, IDI_CAPTION_MINIMIZE);
    ConfigureLikeTheMainWindow(menu, false, IDI_CAPTION_MENU);

    struct Sample {
        Probe<CBtnSTsys>* button;
        COLORREF lit;
    };
    // Close, maximise and menu are sampled, each with the solid colour it shows under the mouse.
    for (const Sample& s : {Sample{&close, 0x4747D9}, Sample{&maximise, 0xDD8B43}, Sample{&menu, 0xDD8B43}}) {
        HWND hwnd = s.button->m_hWnd;
        CRect onScreen;
        GetWindowRect(hwnd, &onScreen);
        // Sizes are read from the live window rather than taken from the template.
        const CRect client = s.button->Client();
        tst::WindowImage rest = WindowDriver::Capture(hwnd);
        EXPECT_EQ(RestColour(1, client.Height()), rest.At(1, 1));
        EXPECT_EQ(RestColour(client.Height() - 2, client.Height()), rest.At(1, client.Height() - 2));

        g_bRepaintRequest = false;
        WindowDriver::MoveMouse(hwnd, WindowDriver::CenterOf(hwnd));
        // A real cursor move reaches the button through the message loop; PumpUntil waits until
        // its hover flag is set.
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return s.button->m_bHover != FALSE; }));
        tst::WindowImage lit = WindowDriver::Capture(hwnd);
        EXPECT_EQ(s.lit, lit.At(1, 1));
        EXPECT_EQ(s.lit, lit.At(client.Width() - 2, client.Height() - 2));

        ::SetCursorPos(1270, 1010);
        // Moving the cursor away from the window gives the button its leave notification, whose
        // handler raises the global request.
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return g_bRepaintRequest; })) << "the leave notification";
        EXPECT_FALSE(s.button->m_bHover);
        tst::WindowImage after = WindowDriver::Capture(hwnd);
        EXPECT_EQ(RestColour(1, client.Height()), after.At(1, 1));
    }
}

} // namespace
