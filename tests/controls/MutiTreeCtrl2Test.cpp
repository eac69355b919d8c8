// The file-type check tree: a click on a check box or Space toggles the item
// and carries the state to its descendants and ancestors inside the tree;
// the tree view never toggles a box itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/MutiTreeCtrl2.h"
#include "engine/FoundTreeItems.h"
#include "res/resource.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

class TypeTree : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("类型", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 200);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                    TVS_CHECKBOXES,
                                CRect(0, 0, 300, 300), &host, IDC_TYPE_TREE));
        states.Create(IDB_CHECK_STATES, 13, 1, 0xFFFFFF);
        tree.SetImageList(&states, TVSIL_STATE);
        // root: group A (a1 a2 a3), group B (b1 b2)
        const char* names[] = {"root", "A", "a1", "a2", "a3", "B", "b1", "b2"};
        const int parents[] = {-1, 0, 1, 1, 1, 0, 5, 5};
        for (int i = 0; i < 8; ++i) {
            items.push_back(tree.InsertItem(names[i], parents[i] < 0 ? TVI_ROOT : items[parents[i]], TVI_LAST));
            SetCheckImage(tree, items.back(), kCheckUnchecked);
        }
        for (int i : {0, 1, 5}) tree.Expand(items[i], TVE_EXPAND);
        WindowDriver::PumpPending();
    }
    void TearDown() override {
        tree.DestroyWindow();
        host.DestroyWindow();
        AfxDeleteTempMaps();
    }

    // The check values of all items, in the order above.
    std::string Values() const {
        std::string out;
        for (HTREEITEM item : items) out += char('0' + WindowDriver::TreeStateImage(tree.m_hWnd, item));
        return out;
    }
    void ClickBox(HTREEITEM item) {
        ASSERT_TRUE(WindowDriver::ClickTreeCheckBox(tree.m_hWnd, item));
        WindowDriver::PumpPending();
    }
    void ClickLabel(HTREEITEM item) {
        RECT rc{};
        ASSERT_TRUE(TreeView_GetItemRect(tree.m_hWnd, item, &rc, TRUE));
        WindowDriver::ClickAt(tree.m_hWnd, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
        WindowDriver::PumpPending();
    }
    void Space(HTREEITEM item) {
        tree.SelectItem(item);
        tree.SetFocus();
        WindowDriver::PressKey(tree.m_hWnd, VK_SPACE);
        WindowDriver::PumpPending();
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    CMutiTreeCtrl2 tree;
    CImageList states;
    std::vector<HTREEITEM> items;
};

// Each step acts on one item; the values of all eight items follow it
// (root A a1 a2 a3 B b1 b2; 1 unchecked, 2 partly checked, 3 checked).
TEST_F(TypeTree, ClicksAndSpaceCarryTheStateDownAndUp) {
    enum Act { Box, Key, Label };
    struct Step {
        Act act;
        int item;
        const char* values;
    };
    const Step steps[] = {
        {Box, 1, "23333111"},    // a group with all its types; the root partly
        {Box, 3, "22313111"},    // one type off: its group and the root partly
        {Box, 3, "23333111"},    // on again: the group checked again
        {Box, 3, "22313111"},
        {Box, 1, "23333111"},    // a partly checked group becomes checked with all its types
        {Key, 5, "33333333"},    // Space on the other group: everything agrees
        {Key, 0, "11111111"},    // Space on the root clears it all
        {Label, 6, "11111111"},  // a click on a label ticks nothing
        {Key, 6, "21111231"},
        {Box, 7, "21111333"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step on item " << s.item << " -> " << s.values);
        if (s.act == Box) ClickBox(items[s.item]);
        else if (s.act == Key) Space(items[s.item]);
        else ClickLabel(items[s.item]);
        EXPECT_EQ(s.values, Values());
    }
}

// An item without a check image: Space on it does nothing, and it does not
// keep its checked siblings' parent from becoming checked.
TEST_F(TypeTree, ItemsWithoutCheckImage) {
    SetCheckImage(tree, items[4], kCheckNone);
    Space(items[4]);
    EXPECT_EQ("11110111", Values());
    ClickBox(items[2]);
    EXPECT_EQ("22310111", Values());
    ClickBox(items[3]);
    EXPECT_EQ("23330111", Values()) << "a3 shows no image and does not count";

    // The setter itself: without propagation only the ancestors follow.
    tree.SetCheckState(items[5], CheckImageBits(kCheckChecked), kCheckImageMask, FALSE);
    EXPECT_EQ("33330311", Values());
    tree.SetCheckState(items[5], 0, kCheckImageMask, TRUE);
    EXPECT_EQ("33330011", Values()) << "a state without check value carries nothing";
}

} // namespace
