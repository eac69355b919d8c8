// The tri-state file tree: the pick cycles of files and folders, what a
// folder's pick does to its children and parents, folders picked before
// their contents were counted, refused states, and a click on a check box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/FileTreeCtrl.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

namespace {

// The host matches this id against the wParam of WM_NOTIFY to tell the tree's notifications from
// others.
constexpr UINT kTreeId = 500;

// The host records the tree's notification codes. OnOK and OnCancel are empty so that Enter or
// Escape cannot end the dialog during a test.
class NotifyHost : public CDialog {
public:
    ~NotifyHost() override {
        if (m_hWnd) DestroyWindow();
        // AfxDeleteTempMaps frees the temporary CWnd objects that MFC created for handles such as
        // the one behind GetDlgItem.
        AfxDeleteTempMaps();
    }
    std::vector<UINT> codes;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Codes are recorded and the message is still passed on, so the dialog handles it as
        // usual.
        if (message == WM_NOTIFY && wParam == kTreeId) codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return CDialog::WindowProc(message, wParam, lParam);
    }
    void OnOK() override {}
    void OnCancel() override {}
};

class FileTreeTest : public ::testing::Test {
protected:
    // The tree is C: holding folders A and C; A holds a1, a2 and folder B; B holds b1. RecountAll
    // runs after every insert, so a folder inserted later, like D below, is uncounted.
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("树", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_EDITLABELS,
                                CRect(0, 0, 300, 300), &host, kTreeId));
        ASSERT_TRUE(tree.Init());
        // Init removes TVS_EDITLABELS even though Create asked for it.
        EXPECT_FALSE(tree.GetStyle() & TVS_EDITLABELS);
        root = tree.InsertRoot("C:");
        a = tree.InsertFolder("A", root);
        a1 = tree.InsertFile("a1.txt", a);
        a2 = tree.InsertFile("a2.txt", a);
        b = tree.InsertFolder("B", a);
        b1 = tree.InsertFile("b1.txt", b);
        c = tree.InsertFolder("C", root);  // never filled
        tree.RecountAll();
    }
    int S(HTREEITEM item) { return tree.GetItemState(item); }
    // Root and C are left out, because these five are the only items whose states change with
    // picks.
    std::vector<int> States() { return {S(a), S(a1), S(a2), S(b), S(b1)}; }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    NotifyHost host;
    CFileTreeCtrl tree;
    HTREEITEM root{}, a{}, a1{}, a2{}, b{}, b1{}, c{};
};

TEST_F(FileTreeTest, CountingGivesEmptyFoldersTheirOwnStateAndTheRootNoBox) {
    EXPECT_EQ(9, S(root));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), States());
    EXPECT_EQ(8, S(c));
    // Toggling an item in state 8 leaves it as it is.
    tree.Toggle(c);
    EXPECT_EQ(8, S(c)) << "nothing to pick";
    CFileTreeCtrl::ItemRecord* record = nullptr;
    tree.GetItemState(a, &record);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(2, record->nFiles);
    EXPECT_EQ(1, record->nSubfolders);
}

TEST_F(FileTreeTest, FileTogglesAndItsFolderFollows) {
    // A file goes between 0 and 5. Its folder shows 2 for some own files, 3 for all of them, 15
    // once its only subfolder B is full too, and 14 when a file is taken out again.
    tree.Toggle(a1);
    EXPECT_EQ(5, S(a1));
    EXPECT_EQ(2, S(a)) << "some of its own files";
    ASSERT_EQ(1u, tree.FilePicks().size());
    EXPECT_STREQ("a1.txt", tree.FilePicks().at(a1));
    tree.Toggle(a2);
    EXPECT_EQ(3, S(a)) << "all of its own files";
    tree.Toggle(b1);
    EXPECT_EQ(3, S(b));
    EXPECT_EQ(15, S(a)) << "its only subfolder is full as well";
    tree.Toggle(a1);
    EXPECT_EQ(0, S(a1));
    EXPECT_EQ(14, S(a));
    EXPECT_EQ(2u, tree.FilePicks().size());
}

TEST_F(FileTreeTest, FolderWithSubfoldersCyclesThroughFilesEverythingSubfolders) {
    struct Step {
        int a, a1, a2, b, b1;
    };
    // Each Toggle of A moves one step through 3, 15, 12, 0, setting its children as listed. Folder
    // picks never add entries to FilePicks.
    const Step steps[] = {{3, 5, 5, 0, 0}, {15, 5, 5, 3, 5}, {12, 0, 0, 3, 5}, {0, 0, 0, 0, 0}};
    for (const Step& s : steps) {
        tree.Toggle(a);
        EXPECT_EQ((std::vector<int>{s.a, s.a1, s.a2, s.b, s.b1}), States());
    }
    EXPECT_TRUE(tree.FilePicks().empty());
    // ToggleAlternate walks the same cycle backwards from 0: 12, 15, 3.
    tree.ToggleAlternate(a);
    EXPECT_EQ((std::vector<int>{12, 0, 0, 3, 5}), States());
    tree.ToggleAlternate(a);
    EXPECT_EQ(15, S(a));
    tree.ToggleAlternate(a);
    EXPECT_EQ(3, S(a));
    tree.Unpick(a);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), States());
}

TEST_F(FileTreeTest, FolderPickedBeforeItsContentsAreCountedIsKeptByLetter) {
    // D is inserted after RecountAll, so it starts uncounted in state 8. Setting 0 with kThisItem
    // makes it pickable.
    HTREEITEM d = tree.InsertFolder("D", root);
    EXPECT_EQ(8, S(d));
    ASSERT_TRUE(tree.SetItemState(d, 0, CFileTreeCtrl::kThisItem));
    // Pick moves D to 3 and then to 15, while Unpick steps back. FolderPicks holds D with the text
    // "AD" and then "FD", and drops it on the second Unpick.
    tree.Pick(d);
    EXPECT_EQ(3, S(d));
    tree.Pick(d);
    EXPECT_EQ(15, S(d));
    ASSERT_EQ(1u, tree.FolderPicks().size());
    EXPECT_STREQ("AD", tree.FolderPicks().at(d));
    tree.Unpick(d);
    EXPECT_STREQ("FD", tree.FolderPicks().at(d));
    tree.Unpick(d);
    EXPECT_TRUE(tree.FolderPicks().empty());
    // Counted folders are not kept there.
    tree.Toggle(a);
    EXPECT_TRUE(tree.FolderPicks().empty());
}

TEST_F(FileTreeTest, RefusesNullItemsAndStatesTheItemCannotTake) {
    EXPECT_EQ(-1, tree.GetItemState(nullptr));
    // Refusals set the last-error text, and a null item reads as state -1.
    EXPECT_STREQ("NULL item in CFileTreeCtrl::GetItemState!", tree.GetLastErrorText());
    EXPECT_FALSE(tree.SetItemState(nullptr, 0, 0));
    EXPECT_STREQ("NULL item in CFileTreeCtrl::SetItemState!", tree.GetLastErrorText());
    EXPECT_FALSE(tree.SetItemState(a1, 3, 0)) << "a file takes 0, 5 and 8";
    EXPECT_FALSE(tree.SetItemState(a, 5, 0)) << "a folder is never a picked file";
    EXPECT_FALSE(tree.SetItemState(a, 10, 0));
    EXPECT_FALSE(tree.SetItemState(a, 13, 0));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), States());
    EXPECT_FALSE(tree.IsItemPicked(a));
    // State 4 is accepted for a folder with kThisItem, and it counts as picked.
    tree.SetItemState(a, 4, CFileTreeCtrl::kThisItem);
    EXPECT_TRUE(tree.IsItemPicked(a));
}

TEST_F(FileTreeTest, ClickOnTheCheckBoxTogglesAndTellsTheParentSpaceToo) {
    tree.SelectItem(a1);
    CRect rect;
    // With TRUE, GetItemRect returns only the label's rect. The scan moves left from its left edge
    // on the middle row until HitTest reports a1's state icon.
    ASSERT_TRUE(tree.GetItemRect(a1, &rect, TRUE));
    const int y = (rect.top + rect.bottom) / 2;
    int x = -1;
    for (int probe = rect.left - 1; probe >= 0; --probe) {
        UINT flags = 0;
        if (tree.HitTest(CPoint(probe, y), &flags) == a1 && (flags & TVHT_ONITEMSTATEICON)) {
            x = probe;
            break;
        }
    }
    ASSERT_GE(x, 0) << "no state icon found";
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    tst::WindowDriver::PumpPending();
    EXPECT_EQ(5, S(a1));
    EXPECT_EQ(2, S(a));
    // One click sends exactly one kPickedNotify to the parent.
    EXPECT_EQ(1, std::count(host.codes.begin(), host.codes.end(), CFileTreeCtrl::kPickedNotify));

    // Space toggles the selected item, a1 (chosen at the top of the test), back to 0. A right
    // click does not toggle.
    tree.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(0, S(a1));
    tree.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    EXPECT_EQ(0, S(a1));

    tree.Toggle(a1);
    ASSERT_EQ(1u, tree.FilePicks().size());
    // Deleting folder A also removes the picks of the files under it, such as a1. C still refuses
    // picks afterwards.
    tree.DeleteItem(a);
    EXPECT_TRUE(tree.FilePicks().empty()) << "deleted items leave the picks";
    tree.Toggle(c);
    EXPECT_EQ(8, S(c));
}

} // namespace
