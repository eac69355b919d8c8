// The right-image button: its alignment modes, the near-white face, the fixed
// red and blue captions, the grey icon when disabled and the transparent look.
#include <gtest/gtest.h>

#include "controls/ButtonST/BtnSThyb.h"
#include "tests/controls/BtnSTTestHost.h"

using btntest::BoxOf;
using btntest::Probe;
using BtnSThybHost = btntest::HostTest;

namespace {

// COLORREF order is 0x00BBGGRR, so kRed sets only the red byte and kBlue only the blue one; the
// checks below match pixels against these exactly.
constexpr COLORREF kFace = 0xFAFAFA;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

TEST_F(BtnSThybHost, AlignmentThreePutsTheImageRightAndTwoIsRefused) {
    Probe<CBtnSThyb> b;
    Open(b, BS_PUSHBUTTON, 120, 50, "W");
    b.SetIcon(btntest::MakeRedSquareIcon(), nullptr);
    // SetAlign answers 0 when it takes a mode and 4 when it refuses one; mode 1 is taken here, 2
    // and 7 are refused.
    EXPECT_EQ(0u, b.SetAlign(1));
    EXPECT_EQ(4u, b.SetAlign(2));
    EXPECT_EQ(4u, b.SetAlign(7));
    EXPECT_EQ(CBtnSTBase::kImageAbove, b.m_byAlign) << "a refused mode keeps the current one";
    tst::Canvas above(120, 50);
    b.Paint(above);
    // Worked numbers: the 16-pixel icon starts at (120 - 16) / 2 = 52 across and 3 down, and its
    // red square fills icon pixels 4 to 11, so the box is (56, 7, 64, 15).
    EXPECT_EQ(CRect(52 + 4, 3 + 4, 52 + 12, 3 + 12), BoxOf(above, RGB(255, 0, 0))) << "3 from the top";

    EXPECT_EQ(0u, b.SetAlign(CBtnSThyb::kAlignRight));
    tst::Canvas right(120, 50);
    b.Paint(right);
    // Image left edge 120 - 16 - 3 = 101, centred down the height.
    EXPECT_EQ(CRect(101 + 4, 17 + 4, 101 + 12, 17 + 12), BoxOf(right, RGB(255, 0, 0)));
    // The caption lies between x = 3 and 101: its blue ink stays left of the image.
    const CRect ink = BoxOf(right, kBlue);
    ASSERT_LT(ink.left, ink.right);
    EXPECT_GE(ink.left, 3);
    EXPECT_LE(ink.right, 101);
    // The free band runs from x = 3 to 101, whose middle is (3 + 101) / 2 = 52; the 1.5 allows for
    // glyph rounding.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 52.0, 1.5);
}

TEST_F(BtnSThybHost, CaptionIsRedUnderTheMouseAndBlueOtherwiseOnANearWhiteFace) {
    Probe<CBtnSThyb> b;
    Open(b, BS_PUSHBUTTON, 100, 30, "扫描");
    b.DrawBorder(FALSE);
    // The yellow and cyan set here never show: the checks below find kBlue at rest and kRed under
    // the mouse, so this face keeps its own caption colours.
    b.SetColor(CBtnSTBase::kTextIdle, RGB(255, 255, 0));
    b.SetColor(CBtnSTBase::kTextLit, RGB(0, 255, 255));
    const CRect all(0, 0, 100, 30);
    tst::Canvas idle(100, 30, 0x123456);
    b.Paint(idle);
    EXPECT_GT(idle.CountColour(all, kBlue), 0);
    EXPECT_EQ(0, idle.CountColour(all, kRed));
    EXPECT_EQ(0, idle.CountColour(all, 0x123456)) << "the face covers the whole button";
    EXPECT_EQ(kFace, idle.At(1, 1));
    // The caption is centred in the whole item: it does not drop.
    const CRect ink = BoxOf(idle, kBlue);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 15.0, 1.5);

    b.m_bHover = TRUE;
    tst::Canvas lit(100, 30);
    b.Paint(lit);
    EXPECT_GT(lit.CountColour(all, kRed), 0);
    EXPECT_EQ(0, lit.CountColour(all, kBlue));
    EXPECT_EQ(kFace, lit.At(1, 1));

    tst::Canvas back(10, 10);
    CRect r(2, 2, 8, 8);
    EXPECT_EQ(0u, b.OnDrawBackground(&back.dc, &r));
    // The rectangle is 6 by 6, so 36 kFace pixels over the whole canvas mean the fill stayed
    // inside it.
    EXPECT_EQ(36, back.CountColour(CRect(0, 0, 10, 10), kFace));
}

TEST_F(BtnSThybHost, DisabledIconIsGreyAndTransparentShowsTheParent) {
    Probe<CBtnSThyb> b;
    host.SetBackground(RGB(0, 200, 0));
    Open(b, BS_PUSHBUTTON, 60, 30, "", false);
    host.RedrawWindow();
    b.SetIcon(btntest::MakeRedSquareIcon(), nullptr);
    b.DrawBorder(FALSE);
    tst::Canvas disabled(60, 30);
    b.Paint(disabled, ODS_DISABLED);
    EXPECT_EQ(0, disabled.CountColour(CRect(0, 0, 60, 30), RGB(255, 0, 0))) << "embossed grey";

    b.DrawTransparent();
    tst::Canvas clear(60, 30);
    b.Paint(clear);
    EXPECT_EQ(0, clear.CountColour(CRect(0, 0, 60, 30), kFace));
    EXPECT_EQ(RGB(0, 200, 0), clear.At(1, 1));
    // With no caption the icon centres in the whole item: (60 - 16) / 2 = 22 and (30 - 16) / 2 =
    // 7, plus the red square's offset of 4 inside the icon.
    EXPECT_EQ(CRect(26, 11, 34, 19), BoxOf(clear, RGB(255, 0, 0)));
}

} // namespace
