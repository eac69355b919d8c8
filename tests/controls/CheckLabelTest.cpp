// The check label: its box and caption places, a press anywhere toggling the
// box before the parent hears of it, SetCheck without a repaint when nothing
// changes, and a caption longer than the label keeps is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/CheckLabel.h"
#include "tests/controls/BtnSTTestHost.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

constexpr COLORREF kBack = 0xFAFAFA;
constexpr UINT kId = 1020;

class CheckLabelHost : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("标签", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 150, 80);
        ASSERT_TRUE(host.Open(*tmpl));
    }
    // Creates the label as the group page does and waits for its box.
    void Create(CCheckLabel& label, const char* caption, const CRect& r, UINT id) {
        label.SetItem(caption, r, kBack);
        ASSERT_TRUE(label.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, r, &host, id));
        EXPECT_EQ(0, label.GetCheck()) << "no box yet";
        label.SetCheck(true);
        EXPECT_EQ(0, label.GetCheck()) << "no box yet: SetCheck does nothing";
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return label.Box().m_hWnd != nullptr && !label.IsBoxPending(); }));
        WindowDriver::PumpPending();
    }
    std::unique_ptr<tst::DialogTemplate> tmpl;
    btntest::Host host;
};

TEST_F(CheckLabelHost, BoxCaptionAndPresses) {
    CCheckLabel label;
    ASSERT_NO_FATAL_FAILURE(Create(label, "*.zip", CRect(10, 10, 66, 28), kId));
    CRect box;
    label.Box().GetWindowRect(&box);
    label.ScreenToClient(&box);
    EXPECT_EQ(CRect(0, 0, 16, 16), box);
    EXPECT_EQ(CRect(20, 0, 56, 18), label.GetTextRect());

    // The caption starts at x = 20: the columns between box and text show the background.
    const tst::WindowImage image = WindowDriver::Capture(label.m_hWnd);
    bool text = false;
    for (int y = 0; y < 18; ++y) {
        for (int x = 16; x < 20; ++x) EXPECT_EQ(kBack, image.At(x, y)) << x << "," << y;
        for (int x = 20; x < 56; ++x) text = text || image.At(x, y) != kBack;
    }
    EXPECT_TRUE(text) << "the caption is drawn";

    // Each press toggles the box first; the parent's handler sees the new state.
    std::vector<int> seen;
    for (int i = 0; i < 2; ++i) {
        WindowDriver::ClickAt(label.m_hWnd, POINT{35, 9});
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(kId) == i + 1; }));
        seen.push_back(label.GetCheck());
    }
    EXPECT_EQ((std::vector<int>{1, 0}), seen);

    // The same state again: no repaint of the box.
    label.Box().UpdateWindow();
    label.SetCheck(false);
    EXPECT_FALSE(::GetUpdateRect(label.Box().m_hWnd, nullptr, FALSE));
    label.SetCheck(true);
    EXPECT_EQ(1, label.GetCheck());
    EXPECT_TRUE(::GetUpdateRect(label.Box().m_hWnd, nullptr, FALSE));
}

TEST_F(CheckLabelHost, LongCaptionIsCut) {
    const std::string caption(300, 'x');
    CCheckLabel label;
    label.SetItem(caption.c_str(), CRect(0, 0, 56, 18), kBack);
    EXPECT_EQ(std::string(CCheckLabel::kCaptionBytes - 1, 'x'), label.GetCaption());
    label.SetItem(nullptr, CRect(0, 0, 56, 18), kBack);
    EXPECT_STREQ("", label.GetCaption());
}

} // namespace
