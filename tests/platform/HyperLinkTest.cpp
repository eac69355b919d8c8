// The link label: bound to a plain static, it takes clicks, shows its text
// underlined in link colours and opens its link through the shell seam.
#include <gtest/gtest.h>

#include "platform/ShellOpenSeam.h"
#include "platform/framework/Afx.h"
#include "platform/kits/HyperLink.h"

#include <string>
#include <vector>

namespace {

// Each test gets a hidden pop-up host and a plain STATIC child with id 1065, which CHyperLink
// subclasses. Shell opens are captured into the fields below, so nothing is really launched.
class HyperLinkLabel : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands in for the shell: it records the target, the owner window and the show command,
        // and reports success.
        plm::SetShellOpenHandler([this](void* owner, const std::string& target, int show) {
            opened_.push_back(target);
            owner_ = owner;
            show_ = show;
            return true;
        });
        // The host is a CWnd, so messages such as WM_CTLCOLORSTATIC that are sent to it pass
        // through the framework.
        ASSERT_TRUE(host_.CreateEx(0, AfxRegisterWndClass(0), "host", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
        // A static as the templates make it: no SS_NOTIFY.
        label_ = CreateWindowA("STATIC", "联系我们", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, host_.m_hWnd,
                               reinterpret_cast<HMENU>(1065), nullptr, nullptr);
        ASSERT_NE(nullptr, label_);
        // Subclassing needs an existing window, so it has to come after CreateWindowA.
        ASSERT_TRUE(link_.SubclassWindow(label_));
    }
    // Destroying the host also destroys the label. The handler is cleared because its lambda
    // captures this fixture, which ends with the test.
    void TearDown() override {
        host_.DestroyWindow();
        plm::SetShellOpenHandler(nullptr);
    }
    // Reads back whatever font the label reports through WM_GETFONT, so the tests see the font it
    // would draw with, not just a flag.
    LOGFONTA ShownFont() const {
        LOGFONTA lf{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(label_, WM_GETFONT, 0, 0)), sizeof lf, &lf);
        return lf;
    }
    // A press and a release at client point (5, 5), sent straight to the label so no message loop
    // is needed.
    void Click() { SendMessageA(label_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); SendMessageA(label_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5)); }

    CWnd host_;
    CHyperLink link_;
    HWND label_ = nullptr;
    std::vector<std::string> opened_;
    void* owner_ = nullptr;
    int show_ = -1;
};

TEST_F(HyperLinkLabel, AClickOpensTheLinkThroughTheShell) {
    link_.SetURL("mailto:support@example.com");
    // A static without SS_NOTIFY normally answers hit tests with HTTRANSPARENT. HTCLIENT here
    // shows that the link makes the label take mouse input.
    EXPECT_EQ(HTCLIENT, SendMessageA(label_, WM_NCHITTEST, 0, MAKELPARAM(15, 15))) << "the label takes the mouse";
    EXPECT_FALSE(link_.GetVisited());
    Click();
    ASSERT_EQ(1u, opened_.size());
    EXPECT_EQ("mailto:support@example.com", opened_[0]);
    // The owner passed to the shell is the label's parent, the host window.
    EXPECT_EQ(host_.m_hWnd, owner_);
    EXPECT_EQ(SW_SHOW, show_);
    EXPECT_TRUE(link_.GetVisited());
    char text[32] = {};
    GetWindowTextA(label_, text, sizeof text);
    // Opening the link leaves the label's text unchanged.
    EXPECT_STREQ("联系我们", text);
}

// With no URL set, a click must neither call the shell nor mark the link as visited.
TEST_F(HyperLinkLabel, WithoutALinkAClickOpensNothing) {
    Click();
    EXPECT_TRUE(opened_.empty());
    EXPECT_FALSE(link_.GetVisited());
}

TEST_F(HyperLinkLabel, UnderlineFollowsTheSettingAndSurvivesANewFont) {
    EXPECT_FALSE(ShownFont().lfUnderline);
    link_.SetUnderline(TRUE);
    EXPECT_TRUE(link_.GetUnderline());
    EXPECT_TRUE(ShownFont().lfUnderline);
    // The owner gives the label another font: the label shows it underlined.
    HFONT song = CreateFontA(-15, 0, 0, 0, FW_LIGHT, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    // A font set after SetUnderline must come back underlined while keeping its own height (-15)
    // and weight, so the underline is applied on top of whatever font arrives.
    SendMessageA(label_, WM_SETFONT, reinterpret_cast<WPARAM>(song), TRUE);
    LOGFONTA lf = ShownFont();
    EXPECT_TRUE(lf.lfUnderline);
    EXPECT_EQ(-15, lf.lfHeight);
    EXPECT_EQ(FW_LIGHT, lf.lfWeight);
    link_.SetUnderline(FALSE);
    // Turning the underline off keeps the owner's font size.
    EXPECT_FALSE(ShownFont().lfUnderline);
    EXPECT_EQ(-15, ShownFont().lfHeight);
    // The host, and with it the label, goes before the font is deleted, so the label never holds a
    // deleted font.
    host_.DestroyWindow();
    DeleteObject(song);
}

TEST_F(HyperLinkLabel, DrawsInLinkColoursOnAClearBackgroundWithTheHandCursor) {
    link_.SetURL("http://example.com/recovery2/manual.htm");
    HDC dc = GetDC(label_);
    // Sent to the parent, as the system would send it. The link colours in the DC show the message
    // reaches the link's own handling.
    LRESULT brush = SendMessageA(host_.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(label_));
    // A null brush together with TRANSPARENT mode lets the parent's background show behind the
    // text.
    EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)), brush);
    EXPECT_EQ(CHyperLink::kLinkColour, GetTextColor(dc));
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc));
    Click();
    SendMessageA(host_.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label_));
    // After a click, the same query gives the visited colour.
    EXPECT_EQ(CHyperLink::kVisitedColour, GetTextColor(dc));
    ReleaseDC(label_, dc);

    // Returning TRUE from WM_SETCURSOR means the link set the hand cursor itself rather than
    // leaving it to the default handling.
    EXPECT_TRUE(SendMessageA(label_, WM_SETCURSOR, reinterpret_cast<WPARAM>(label_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(LoadCursorA(nullptr, IDC_HAND), GetCursor());
}

} // namespace
