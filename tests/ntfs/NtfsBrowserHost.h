// A small host window for the volume browser: a tree and a six-column file
// list in a dialog made from a template, and what a test reads back from them.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ntfs/tools/NtfsBrowser.h"
#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"

namespace browser_test {

// Each test gets a fresh dialog with a tree and a report list; browser is a member that is not
// wired to the controls here.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        // The template is kept in a member, so it lives as long as the dialog built from it.
        tmpl = std::make_unique<tst::DialogTemplate>("浏览", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                                CRect(0, 0, 250, 400), &host, 1001));
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(250, 0, 700, 400), &host, 1002));
        const char* headings[] = {"名称", "大小", "类型", "MFT", "创建时间", "修改时间"};
        // The six headings match the six columns that Rows reads back.
        for (int i = 0; i < 6; ++i) list.InsertColumn(i, headings[i], LVCFMT_LEFT, 70);
    }
    void TearDown() override {
        // The child controls are destroyed before their parent dialog.
        list.DestroyWindow();
        tree.DestroyWindow();
        host.DestroyWindow();
        // Releases the framework's temporary handle wrappers, which lookups such as GetChildItem
        // and GetItemText can create during a test.
        AfxDeleteTempMaps();
    }

    std::vector<HTREEITEM> Children(HTREEITEM item) {
        std::vector<HTREEITEM> out;
        // Follows the first child and then its siblings; an item with no children gives an empty
        // vector.
        for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c)) out.push_back(c);
        return out;
    }
    std::vector<std::string> ChildTexts(HTREEITEM item) {
        std::vector<std::string> out;
        for (HTREEITEM c : Children(item)) out.push_back(tree.GetItemText(c).GetString());
        return out;
    }
    HTREEITEM Child(HTREEITEM item, const std::string& text) {
        // With duplicate texts the first match wins; nullptr means no child has that text.
        for (HTREEITEM c : Children(item))
            if (tree.GetItemText(c).GetString() == text) return c;
        return nullptr;
    }
    // GetItemState is given TVIS_EXPANDED as its mask, and the result is tested against that bit.
    bool Expanded(HTREEITEM item) { return (tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }
    // The list's rows, each its six columns.
    std::vector<std::vector<std::string>> Rows() {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < list.GetItemCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < 6; ++c) row.push_back(list.GetItemText(r, c).GetString());
            rows.push_back(row);
        }
        return rows;
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    CTreeCtrl tree;
    CListCtrl list;
    CNtfsBrowser browser;
};

} // namespace browser_test
