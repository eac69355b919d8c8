// The framed edits: CEditEx's light and hot backgrounds as the focus and the
// mouse come and go, and its black frame one pixel outside the client area;
// CEditDiskPicBk's sunken frame.
#include <gtest/gtest.h>

#include <memory>

#include "controls/EditEx/EditEx.h"
#include "tests/controls/BtnSTTestHost.h"
#include "tests/controls/Canvas.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

constexpr WORD kEdit = 100, kOther = 101;

class EditEx : public ::testing::Test {
protected:
    void SetUp() override {
        // The mouse stays clear of the dialog unless a test moves it there (an
        // edit that opens under the pointer is hot at once).
        ::SetCursorPos(1270, 1010);
        tmpl = std::make_unique<tst::DialogTemplate>("host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 80);
        tmpl->Edit(kEdit, 10, 10, 100, 14, ES_AUTOHSCROLL | WS_BORDER).Edit(kOther, 10, 40, 100, 14);
        ASSERT_TRUE(host.Open(*tmpl));
        ASSERT_TRUE(edit.SubclassDlgItem(kEdit, &host));
        WindowDriver::PumpPending();
    }
    void TearDown() override {
        if (GetCapture() == edit.m_hWnd) ReleaseCapture();
    }

    // The edit's background as it shows, a little inside its client area.
    COLORREF Background() {
        const tst::WindowImage image = WindowDriver::Capture(edit.m_hWnd);
        const CRect frame = edit.FrameRect();
        return image.At(frame.right - 4, frame.top + 3);
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    btntest::Host host;
    CEditEx edit;
};

TEST_F(EditEx, FocusAndMouseLightItUp) {
    EXPECT_FALSE(edit.IsHot());
    EXPECT_EQ(0xFAFAFAu, Background());

    // The mouse comes in: hot, with the mouse captured; it leaves: cold again.
    WindowDriver::MoveMouse(edit.m_hWnd, POINT{5, 5});
    WindowDriver::PumpPending();
    EXPECT_TRUE(edit.IsHot());
    EXPECT_EQ(edit.m_hWnd, GetCapture());
    EXPECT_EQ(0xFFFFFFu, Background());
    WindowDriver::MoveMouse(edit.m_hWnd, POINT{-20, 5});
    WindowDriver::PumpPending();
    EXPECT_FALSE(edit.IsHot());
    EXPECT_NE(edit.m_hWnd, GetCapture());
    EXPECT_EQ(0xFAFAFAu, Background());

    // With the focus it stays hot whatever the mouse does, until the focus goes.
    // (The dialog gave the edit the focus before the test bound it.)
    host.SetActiveWindow();
    ::SetFocus(host.GetDlgItem(kOther)->m_hWnd);
    edit.SetFocus();
    WindowDriver::PumpPending();
    EXPECT_TRUE(edit.IsFocused());
    WindowDriver::MoveMouse(edit.m_hWnd, POINT{-20, 5});
    WindowDriver::PumpPending();
    EXPECT_TRUE(edit.IsHot());
    EXPECT_EQ(0xFFFFFFu, Background());
    ::SetFocus(host.GetDlgItem(kOther)->m_hWnd);
    WindowDriver::PumpPending();
    EXPECT_FALSE(edit.IsFocused());
    EXPECT_FALSE(edit.IsHot());
}

TEST_F(EditEx, BlackFrameOnePixelOutsideTheClientArea) {
    const tst::WindowImage image = WindowDriver::Capture(edit.m_hWnd);
    const CRect frame = edit.FrameRect();
    CRect client;
    edit.GetClientRect(&client);
    EXPECT_EQ(client.Width() + 2, frame.Width());
    EXPECT_EQ(client.Height() + 2, frame.Height());
    for (POINT p : {POINT{frame.left, frame.top + 3}, POINT{frame.right - 1, frame.top + 3},
                    POINT{frame.left + 5, frame.top}, POINT{frame.left + 5, frame.bottom - 1}})
        EXPECT_EQ(0x000000u, image.At(p.x, p.y)) << p.x << "," << p.y;
    EXPECT_NE(0x000000u, image.At(frame.left + 1, frame.top + 3));
}

TEST(EditDiskPicBk, SunkenFrame) {
    tst::Canvas canvas(40, 20, RGB(1, 2, 3));
    CEditDiskPicBk::DrawSunkenFrame(&canvas.dc, CRect(0, 0, 39, 19));
    EXPECT_EQ(0xC8D0D4u, canvas.At(10, 0));
    EXPECT_EQ(0x808080u, canvas.At(10, 1));
    EXPECT_EQ(0x404040u, canvas.At(10, 2));
    EXPECT_EQ(0x404040u, canvas.At(2, 10));
    EXPECT_EQ(0xC8D0D4u, canvas.At(10, 19)) << "bottom line of the outer pair";
    EXPECT_EQ(0xFFFFFFu, canvas.At(10, 18));
    EXPECT_EQ(0xC8D0D4u, canvas.At(10, 17));
    EXPECT_EQ(RGB(1, 2, 3), canvas.At(10, 10));
}

} // namespace
