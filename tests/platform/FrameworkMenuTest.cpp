// Owner-drawn menu items are measured and painted by the CMenu object bound to
// their menu, through the owner window's default WM_MEASUREITEM and
// WM_DRAWITEM handling; the chosen command comes back to the caller.
#include <gtest/gtest.h>

#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// Menu whose owner-drawn items all measure 120x22. Each item is painted with a highlight when
// selected and its text 30 pixels in. The counters let the test wait for painting and prove both
// calls reached this object.
class DrawnMenu : public CMenu {
public:
    int measures = 0;
    int draws = 0;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override {
        ++measures;
        mis->itemWidth = 120;
        mis->itemHeight = 22;
    }
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        ++draws;
        CDC* dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(&dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(0xCC, 0x98, 0x65) : RGB(0xFA, 0xFA, 0xFA));
        dc->SetBkMode(TRANSPARENT);
        CRect text(dis->rcItem);
        text.left += 30;
        // For owner-drawn items, itemData is the value passed to AppendMenu, so it is read back as
        // the string.
        dc->DrawText(reinterpret_cast<LPCSTR>(dis->itemData), -1, &text, DT_SINGLELINE | DT_VCENTER);
    }
};

TEST(FrameworkMenu, OwnerDrawnItemsReachTheirMenuObject) {
    tst::DialogTemplate tmpl("菜单", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10, 200, 120);
    CDialog host;
    ASSERT_TRUE(host.CreateIndirect(tmpl.Get()));
    DrawnMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // String literals have static storage, so the pointers stay valid for as long as the menu
    // draws.
    menu.AppendMenu(MF_OWNERDRAW, 32771, reinterpret_cast<LPCSTR>("帮助"));
    menu.AppendMenu(MF_OWNERDRAW, 32772, reinterpret_cast<LPCSTR>("退出"));

    // The scheduled keys have to act while TrackPopupMenu's menu loop is running, because the call
    // does not return until a choice is made. Waiting for both items to draw makes sure the menu
    // is up first.
    WindowDriver::Schedule([&] {
        WindowDriver::PumpUntil([&] { return menu.draws >= 2; });
        WindowDriver::PressKey(host.m_hWnd, VK_DOWN);
        // The first Down selects the first item and the second selects the second, so Enter picks
        // 32772.
        WindowDriver::PressKey(host.m_hWnd, VK_DOWN);
        WindowDriver::PressKey(host.m_hWnd, VK_RETURN);
    });
    CRect rc;
    host.GetWindowRect(&rc);
    // TPM_RETURNCMD returns the chosen command instead of posting WM_COMMAND to the host.
    UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, rc.left + 20, rc.top + 40, &host));
    EXPECT_GT(menu.measures, 0);
    EXPECT_GE(menu.draws, 2);
    EXPECT_EQ(32772u, chosen);
    host.DestroyWindow();
}

} // namespace
