// A real window under the emulator's display: a check-box tree view showing
// Chinese text, the way the found-files tree will.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace {

TEST(WindowSmoke, TreeViewShowsChineseText) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // TVS_CHECKBOXES gives each item a check box, as the found-files tree needs.
    HWND tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE | TVS_CHECKBOXES |
                                TVS_HASLINES | TVS_HASBUTTONS, 0, 0, 300, 200, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(tree != nullptr);
    const char* names[] = {"D: 系统 (NTFS)", "Lost Files", "已删除的文件夹"};
    TVINSERTSTRUCTA ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    HTREEITEM first = nullptr;
    for (const char* n : names) {
        ins.item.pszText = const_cast<char*>(n);
        HTREEITEM h = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
        ASSERT_TRUE(h != nullptr);
        if (!first) first = h;
        // After the first insert, the parent becomes that first item, so the other two names are
        // inserted as its children; the count of 3 is the root plus two children.
        ins.hParent = first;
    }
    // Pumping the queued messages lets the tree paint the Chinese text before the queries run.
    UpdateWindow(tree);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

    EXPECT_EQ(3, static_cast<int>(SendMessageA(tree, TVM_GETCOUNT, 0, 0)));
    // TVGN_CHILD returns the root item's first child, "Lost Files", because children are appended
    // with TVI_LAST.
    HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                               reinterpret_cast<LPARAM>(first)));
    char text[64] = {};
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = child;
    item.pszText = text;
    // For this char buffer the size in bytes equals the character count.
    item.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ("Lost Files", text);
    // The item struct and buffer are reused, so the root's text overwrites the child's.
    item.hItem = first;
    ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ("D: 系统 (NTFS)", text);  // GBK in, GBK out
    DestroyWindow(tree);
}

} // namespace
