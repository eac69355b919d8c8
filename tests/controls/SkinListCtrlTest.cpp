// The skinned list bound to an existing report-view list, as a dialog binds
// it: its header is taken over, a selected row paints white on dark blue
// without losing its selection, and the header paints from its bitmaps.
#include <gtest/gtest.h>

#include <memory>

#include "controls/SkinListCtrl.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

constexpr COLORREF kSelBack = 0x800000;

class SkinList : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("列表", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 160);
        tmpl->Add("SysListView32", "", 1011, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                  5, 5, 280, 140);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        ASSERT_TRUE(list.SubclassWindow(::GetDlgItem(host.m_hWnd, 1011)));
        list.SetBkColor(0xFFFFFF);
        list.SetTextColor(0x000000);
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, "卷", LVCFMT_LEFT, 120);
        list.InsertColumn(1, "一个很长很长很长很长的列标题", LVCFMT_LEFT, 60);
        for (int r = 0; r < 3; ++r) {
            list.InsertItem(r, "row");
            list.SetItemText(r, 1, "x");
        }
        WindowDriver::PumpPending();
    }
    void TearDown() override {
        host.DestroyWindow();
        WindowDriver::PumpPending();
        AfxDeleteTempMaps();
    }
    CRect RowRect(int row) {
        CRect r;
        r.left = LVIR_BOUNDS;
        ::SendMessageA(list.m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static int Count(const tst::WindowImage& img, const CRect& r, COLORREF colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += img.At(x, y) == colour;
        return n;
    }
    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    CSkinListCtrl list;
};

TEST_F(SkinList, TakesOverItsHeader) {
    HWND header = reinterpret_cast<HWND>(::SendMessageA(list.m_hWnd, LVM_GETHEADER, 0, 0));
    ASSERT_NE(nullptr, header);
    EXPECT_EQ(header, list.m_SkinHeaderCtrl.m_hWnd);
    EXPECT_EQ(0xFFFFFFu, list.m_clrSelText);
    EXPECT_EQ(kSelBack, list.m_clrSelBack);
}

TEST_F(SkinList, SelectedRowIsWhiteOnDarkBlueAndStaysSelectedAfterPainting) {
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SendMessage(LVM_SETSELECTIONMARK, 0, 1);
    // The focus elsewhere: the colours do not depend on it.
    ::SetFocus(host.m_hWnd);
    list.Invalidate();
    auto img = WindowDriver::Capture(list.m_hWnd);
    WindowDriver::SaveScreenshot(list.m_hWnd, "skin-list");
    CRect selected = RowRect(1), other = RowRect(2);
    EXPECT_GT(Count(img, selected, kSelBack), selected.Width() * selected.Height() / 2);
    EXPECT_GT(Count(img, selected, 0xFFFFFF), 0) << "white text";
    EXPECT_EQ(0, Count(img, other, kSelBack));
    EXPECT_EQ(0, Count(img, other, ::GetSysColor(COLOR_HIGHLIGHT)));

    EXPECT_EQ(1u, list.GetSelectedCount());
    EXPECT_EQ(1, list.GetSelectionMark());
    EXPECT_EQ(static_cast<UINT>(LVIS_SELECTED), list.GetItemState(1, LVIS_SELECTED));
}

TEST_F(SkinList, HeaderPaintsItsGradientEdgeAndDividers) {
    auto img = WindowDriver::Capture(list.m_SkinHeaderCtrl.m_hWnd);
    CRect first, second;
    list.m_SkinHeaderCtrl.GetItemRect(0, &first);
    list.m_SkinHeaderCtrl.GetItemRect(1, &second);
    // The dark column of the divider at each column's right end.
    EXPECT_EQ(0x929190u, img.At(first.right - 1, 5));
    EXPECT_EQ(0x929190u, img.At(second.right - 1, 5));
    // The gradient: light at the top, its dark bottom row at row 16.
    EXPECT_EQ(0xF0F0EEu, img.At(first.left + 5, 0));
    EXPECT_EQ(0x929190u, img.At(first.left + 5, 16));
}

}  // namespace
