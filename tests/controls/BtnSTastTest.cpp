// The assistant panel's button: its banded face in the rounded frame, the
// lighter upper band under the mouse, and the flash that paints once and
// clears its request.
#include <gtest/gtest.h>

#include "controls/ButtonST/BtnSTast.h"
#include "res/resource.h"
#include "tests/controls/BtnSTTestHost.h"

using btntest::BandColour;
using btntest::Probe;
using BtnSTastHost = btntest::HostTest;

namespace {

using btntest::kFrame;
using btntest::kUntouched;
using btntest::kWhite;

// Paints the button twice, idle and hovered, into a canvas prefilled with kUntouched so unpainted
// pixels stay recognisable, then checks the band colours down column 3, the frame edges, the white
// inner corner and the bare outer corner.
TEST_F(BtnSTastHost, BandedFaceLightensOnlyItsUpperBandUnderTheMouse) {
    Probe<CBtnSTast> b;
    Open(b, BS_PUSHBUTTON, 100, 60);
    b.SetFlat(TRUE);
    b.DrawBorder(FALSE);
    b.SetBtnCursor(IDC_CURSOR_HAND);
    for (bool hover : {false, true}) {
        SCOPED_TRACE(hover ? "hover" : "idle");
        // Hover is set straight on the field rather than by moving the mouse, so the only change
        // between passes is the upper band's starting colour.
        b.m_bHover = hover ? TRUE : FALSE;
        tst::Canvas c(100, 60, kUntouched);
        b.Paint(c);
        const COLORREF upper = hover ? 0xFBF3E6 : 0xF6E8CD;
        // Upper band (2, 2, 98, 25), lower band (2, 25, 98, 58).
        for (int y = 3; y < 57; ++y) {
            // Within band 2..25, row 24 gives fromBottom 0 and i 0, so exactly `upper`; row 3
            // gives i = round(256*21/23) = 234, close to 0xFAFAFA.
            const COLORREF want = y < 25 ? BandColour(upper, 0xFAFAFA, 2, 25, y) : BandColour(0xF0F0F0, kFrame, 25, 58, y);
            ASSERT_EQ(want, c.At(3, y)) << y;
        }
        for (int x = 2; x <= 97; ++x) {
            ASSERT_EQ(kFrame, c.At(x, 0)) << x;
            ASSERT_EQ(kFrame, c.At(x, 59)) << x;
        }
        for (int y = 2; y <= 57; ++y) {
            ASSERT_EQ(kFrame, c.At(0, y)) << y;
            ASSERT_EQ(kFrame, c.At(99, y)) << y;
        }
        EXPECT_EQ(kWhite, c.At(2, 2));
        // The corner keeps the canvas fill, so the frame does not reach it.
        EXPECT_EQ(kUntouched, c.At(0, 0)) << "rounded corner";
    }
}

TEST_F(BtnSTastHost, FlashPaintsOnceAndClearsItsRequest) {
    Probe<CBtnSTast> b;
    Open(b, BS_PUSHBUTTON, 100, 60);
    b.SetFlat(TRUE);
    b.DrawBorder(FALSE);
    // The returned 1 and the pending request are both checked before any paint, so the next paint
    // is the one that must consume it.
    EXPECT_EQ(1u, b.Flash());
    EXPECT_TRUE(b.IsFlashRequested());
    tst::Canvas flashed(100, 60, kUntouched);
    b.Paint(flashed);
    EXPECT_FALSE(b.IsFlashRequested());
    EXPECT_EQ(0x00FF00u, flashed.At(3, 3)) << "the green face is the last one painted";
    tst::Canvas normal(100, 60, kUntouched);
    b.Paint(normal);
    // Once the request is cleared, row 3 is back to the idle upper band colour.
    EXPECT_EQ(BandColour(0xF6E8CD, 0xFAFAFA, 2, 25, 3), normal.At(3, 3));
}

} // namespace
