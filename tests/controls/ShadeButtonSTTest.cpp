// The shaded and XP-look buttons: the computed shades and their colour
// tables, sizes that would divide by zero, and what the background painters
// draw idle, under the mouse and pressed.
#include <gtest/gtest.h>

#include "controls/ButtonST/ShadeButtonST.h"
#include "controls/ButtonST/WinXPButtonST.h"
#include "tests/controls/BtnSTTestHost.h"

using btntest::Probe;
using ShadeButtonHost = btntest::HostTest;

namespace {

// Probe over the shaded button whose using-declarations lift its pictures and press flag into
// public reach, so tests read palette indices and colours straight from the pictures; Bottom flips
// y through GetHeight() - 1 - y, so Bottom(x, 0) reads the picture's last row.
class ShadeProbe : public Probe<CShadeButtonST> {
public:
    using CShadeButtonST::m_bPressed;
    using CShadeButtonST::m_dDisabled;
    using CShadeButtonST::m_dDown;
    using CShadeButtonST::m_dh;
    using CShadeButtonST::m_dNormal;
    using CShadeButtonST::m_dOver;
    using CShadeButtonST::m_dv;
    // Pixel with y counted from the bottom row.
    int Bottom(int x, int y) const { return m_dNormal.GetPixelIndex(x, m_dNormal.GetHeight() - 1 - y); }
};

// A 40 x 100 vertical shade with granularity 0 and highlight 10; the idle picture must take the
// button's size, because the checks below index it up to x = 39 and y = 99.
TEST_F(ShadeButtonHost, HeightShadeRunsThroughTheTableFromShadowToLight) {
    ShadeProbe b;
    Open(b, BS_PUSHBUTTON, 40, 100);
    b.SetShade(CShadeButtonST::kVerticalShade, 0, 10, 0, 0);
    ASSERT_EQ(40, b.m_dNormal.GetWidth());
    ASSERT_EQ(100, b.m_dNormal.GetHeight());
    // Granularity 0: the noise is 0, or 1 when the generator gives 32767.
    for (int x : {0, 39}) {
        // The index climbs about 255 / height per row: 50 × 255 / 100 = 127 and 99 × 255 / 100 =
        // 252, each allowed 1 either way for the noise.
        EXPECT_NEAR(0, b.Bottom(x, 0), 1);
        EXPECT_NEAR(127, b.Bottom(x, 50), 1);
        EXPECT_NEAR(252, b.Bottom(x, 99), 1);
    }
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // The table's ends are the system shadow and highlight colours, so index 0 paints shadow and
    // 255 paints light.
    EXPECT_EQ(shadow, b.m_dNormal.GetPaletteColor(0));
    EXPECT_EQ(light, b.m_dNormal.GetPaletteColor(255));
    // The dot strips alternate 0 and 255; the copies follow the idle picture.
    EXPECT_EQ(40, b.m_dh.GetWidth());
    EXPECT_EQ(255, b.m_dh.GetPixelIndex(1, 0));
    EXPECT_EQ(0, b.m_dv.GetPixelIndex(0, 99)) << "row 0 is the bottom one";
    EXPECT_EQ(b.m_dNormal.GetPixelIndex(5, 5), b.m_dDisabled.GetPixelIndex(5, 5));
    // The pressed picture's table matches the hover one, shown here at entry 9.
    EXPECT_EQ(b.m_dOver.GetPaletteColor(9), b.m_dDown.GetPaletteColor(9));
}

TEST_F(ShadeButtonHost, ColouringAboveAHundredTakesTheWholeColour) {
    ShadeProbe b;
    Open(b, BS_PUSHBUTTON, 30, 20);
    b.SetShade(CShadeButtonST::kNoise, 8, 100, 150, RGB(200, 10, 30));
    // A colouring of 150 replaces every entry, from the first through the middle to the last, with
    // the given red rather than blending it.
    for (int i : {0, 77, 255}) EXPECT_EQ(RGB(200, 10, 30), b.m_dNormal.GetPaletteColor(static_cast<BYTE>(i)));
    // The hover table is shifted fully to the highlight colour, so even a low index such as 3
    // shows it.
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), b.m_dOver.GetPaletteColor(3)) << "highlight 100";
}

TEST_F(ShadeButtonHost, SoftBumpIsHeldInsideTheGranularityBounds) {
    ShadeProbe b;
    Open(b, BS_PUSHBUTTON, 100, 60);
    b.SetShade(CShadeButtonST::kSoftBump, 1);
    // Unbounded, these corners would wrap round to mid-grey; held, they stay
    // at 1 and 254 give or take the noise (-1 to 1).
    EXPECT_GE(b.Bottom(0, 59), 253);
    EXPECT_LE(b.Bottom(99, 0), 2);
}

TEST_F(ShadeButtonHost, HardBumpCutsItsEdgesByTheButtonWidth) {
    struct Case {
        int width, x, want;  // want: (W - x) * 128 / d at the middle row, g = 0
    };
    ShadeProbe b;
    Open(b, BS_PUSHBUTTON, 60, 40);
    // For 60 pixels, x = 55 lies 5 from the right edge: 5 × 128 / 10 = 64; for 200 pixels, x = 190
    // lies 10 from it: 10 × 128 / 16 = 80, so the edge depth grows with the width.
    for (const Case& c : {Case{60, 55, 5 * 128 / 10}, Case{200, 190, 10 * 128 / 16}}) {
        SCOPED_TRACE(c.width);
        // The pictures are built from the window's size when SetShade runs, so the resize has to
        // come first.
        b.MoveWindow(10, 40, c.width, 40);
        b.SetShade(CShadeButtonST::kHardBump, 0);
        // Noise is added in both passes: 0 to 2 in all.
        EXPECT_NEAR(c.want + 1, b.Bottom(c.x, 20), 1);
    }
}

TEST_F(ShadeButtonHost, SizesThatWouldDivideByZeroLeaveNoPictureOrNoEdges) {
    ShadeProbe unbound;
    // Without a window there is no size to build from, and no picture is made.
    unbound.SetShade(CShadeButtonST::kHardBump, 4);
    EXPECT_FALSE(unbound.m_dNormal.IsValid());

    ShadeProbe b;
    Open(b, BS_PUSHBUTTON, 0, 30);
    // Each shade kind from 0 to 9 meets the zero width, and none of them leaves a picture behind.
    for (UINT e = 0; e <= 9; ++e) {
        b.SetShade(e, 4);
        EXPECT_FALSE(b.m_dNormal.IsValid()) << e;
    }
    tst::Canvas c(10, 10, 0x123456);
    CRect r(0, 0, 10, 10);
    // With no picture, the painter returns 0 and leaves the canvas's fill untouched.
    EXPECT_EQ(0u, b.OnDrawBackground(&c.dc, &r));
    EXPECT_EQ(0x123456u, c.At(0, 0)) << "nothing to draw";

    // Narrower than 6 and 1 pixel high: the hard bump's edge pass is skipped.
    b.MoveWindow(0, 0, 5, 1);
    // At 5 x 1, kinds 1 to 8 still build a valid picture.
    for (UINT e = 1; e <= 8; ++e) {
        b.SetShade(e, 4);
        EXPECT_TRUE(b.m_dNormal.IsValid()) << e;
    }
}

TEST_F(ShadeButtonHost, PainterShowsIdleOrHighlightedPicture) {
    ShadeProbe b;
    Open(b, BS_PUSHBUTTON, 20, 10);
    b.SetShade(CShadeButtonST::kVerticalShade, 0, 100, 100, RGB(200, 0, 0));
    const COLORREF lit = GetSysColor(COLOR_BTNHIGHLIGHT);
    CRect r(0, 0, 20, 10);
    tst::Canvas idle(22, 12, 0x123456);
    b.OnDrawBackground(&idle.dc, &r);
    // Highlight 100 and colouring 100 make the idle picture solid red across the 20 x 10 box,
    // while the canvas's extra pixel at (20, 10) keeps its fill.
    EXPECT_EQ(RGB(200, 0, 0), idle.At(0, 0));
    EXPECT_EQ(RGB(200, 0, 0), idle.At(19, 9));
    EXPECT_EQ(0x123456u, idle.At(20, 10));

    b.m_bHover = TRUE;
    tst::Canvas over(22, 12, 0x123456);
    b.OnDrawBackground(&over.dc, &r);
    EXPECT_EQ(lit, over.At(0, 0));

    // Hover stays TRUE, so the lit picture is drawn again, but one pixel down and right; the 22 x
    // 12 canvas leaves room for (20, 10) to be painted.
    b.m_bPressed = TRUE;
    tst::Canvas down(22, 12, 0x123456);
    b.OnDrawBackground(&down.dc, &r);
    EXPECT_EQ(0x123456u, down.At(0, 0)) << "one pixel down and right";
    EXPECT_EQ(lit, down.At(20, 10));
}

// Exposes the XP-look button's press flag so the test can set it directly.
class XPProbe : public Probe<CWinXPButtonST> {
public:
    using CWinXPButtonST::m_bPressed;
};

TEST_F(ShadeButtonHost, XPLookOutlinesASlotBoxUnderTheMouse) {
    XPProbe b;
    Open(b, BS_PUSHBUTTON, 40, 20);
    b.SetColor(CBtnSTBase::kBackLit, RGB(0, 0, 250));
    b.SetColor(CBtnSTBase::kBackIdle, RGB(0, 250, 0));
    CRect r(0, 0, 40, 20);
    tst::Canvas idle(40, 20, 0x123456);
    b.OnDrawBackground(&idle.dc, &r);
    // Idle, the background is the idle colour over all 40 × 20 = 800 pixels, with no outline.
    EXPECT_EQ(40 * 20, idle.CountColour(r, RGB(0, 250, 0)));

    b.m_bHover = TRUE;
    tst::Canvas square(40, 20, 0x123456);
    b.OnDrawBackground(&square.dc, &r);
    // Under the mouse, a black frame reaches the corners and the lit colour fills the inside.
    EXPECT_EQ(0u, square.At(0, 0));
    EXPECT_EQ(0u, square.At(39, 19));
    EXPECT_EQ(RGB(0, 0, 250), square.At(20, 10));

    // Pressed without hover draws the same lit box; rounding leaves the corner pixel with the
    // canvas's fill while the top edge stays black.
    EXPECT_EQ(0u, b.SetRounded(TRUE));
    b.m_bHover = FALSE;
    b.m_bPressed = TRUE;
    tst::Canvas round(40, 20, 0x123456);
    b.OnDrawBackground(&round.dc, &r);
    EXPECT_EQ(0x123456u, round.At(0, 0)) << "rounded corner";
    EXPECT_EQ(0u, round.At(20, 0));
    EXPECT_EQ(RGB(0, 0, 250), round.At(20, 10));

    tst::Canvas border(40, 20, 0x123456);
    // The border painter returns 0 and paints none of the 800 pixels, so the outline comes from
    // the background painter alone.
    EXPECT_EQ(0u, b.OnDrawBorder(&border.dc, &r));
    EXPECT_EQ(40 * 20, border.CountColour(r, 0x123456));
}

} // namespace
