// Clicks on the check boxes of the main window's found-folders tree and
// found-files list, made as a user makes them, and waits for the window's
// timer to have carried each one through.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "res/resource.h"
#include "tests/support/WindowDriver.h"

namespace appt {

inline HWND TreeOf(CTavrelDlg& dlg) { return dlg.GetDlgItem(IDC_FOLDER_TREE)->m_hWnd; }
inline HWND ListOf(CTavrelDlg& dlg) { return dlg.GetDlgItem(IDC_FILE_LIST)->m_hWnd; }

// Waits until the timer has served the tree's request to refill the list.
inline void WaitForListRefresh() {
    tst::WindowDriver::PumpPending();
    EXPECT_TRUE(tst::WindowDriver::PumpUntil([] { return !g_bListRefresh; }));
    tst::WindowDriver::PumpPending();
}

// Clicks the check box (state image) of a tree item.
inline void ClickTreeBox(CTavrelDlg& dlg, HTREEITEM item) {
    ASSERT_TRUE(tst::WindowDriver::ClickTreeCheckBox(TreeOf(dlg), item)) << "the item shows no check box";
    WaitForListRefresh();
}

// Clicks the label of a tree item (the list then shows its files).
inline void ClickTreeText(CTavrelDlg& dlg, HTREEITEM item) {
    HWND tree = TreeOf(dlg);
    RECT rc{};
    ASSERT_TRUE(TreeView_GetItemRect(tree, item, &rc, TRUE));
    tst::WindowDriver::ClickAt(tree, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    WaitForListRefresh();
}

// Clicks the check box of a list row and waits for the timer's pass.
inline void ClickRowBox(CTavrelDlg& dlg, int row) {
    ASSERT_GE(row, 0) << "no such row";
    CRect box;
    ASSERT_TRUE(dlg.m_listFiles.GetCheckBoxRect(row, 0, box));
    tst::WindowDriver::ClickAt(ListOf(dlg), box.CenterPoint());
    tst::WindowDriver::PumpPending();
    EXPECT_TRUE(tst::WindowDriver::PumpUntil([&] { return !dlg.m_bCheckClickPending; }));
}

// The list row whose name column reads `name`, or -1.
inline int RowNamed(CTavrelDlg& dlg, const std::string& name) {
    HWND list = ListOf(dlg);
    for (int row = 0; row < tst::WindowDriver::ListRowCount(list); ++row)
        if (tst::WindowDriver::ListCellText(list, row, 0) == name) return row;
    return -1;
}

inline HTREEITEM ChildItem(CTavrelDlg& dlg, HTREEITEM parent, const std::string& text) {
    HWND tree = TreeOf(dlg);
    for (HTREEITEM c = parent ? TreeView_GetChild(tree, parent) : TreeView_GetRoot(tree); c;
         c = TreeView_GetNextSibling(tree, c))
        if (tst::WindowDriver::TreeItemText(tree, c) == text) return c;
    return nullptr;
}

} // namespace appt
