// The file list's check boxes against the found-folders tree's: a file
// ticked or cleared in the list leaves the result nodes' checked flags (what
// a recovery writes), the number and size of the checked files and the
// tree's check images exactly as ticking or clearing the same files through
// the tree's own check boxes leaves them. The result trees are made by hand
// in the engine and shown in the real window; boxes are clicked as a user
// clicks them.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/app/CheckBoxClicks.h"
#include "tests/app/ResultNodes.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

using appt::AddNode;

// What a check-box click can change.
struct Selection {
    std::vector<int> flags;   // every node, holder first, in pre-order
    std::vector<int> images;  // every tree item, in pre-order
    uint64_t count = 0, bytes = 0;
    bool operator==(const Selection&) const = default;
};

void PrintTo(const Selection& s, std::ostream* os) {
    *os << "flags";
    for (int f : s.flags) *os << ' ' << f;
    *os << ", images";
    for (int i : s.images) *os << ' ' << i;
    *os << ", count " << s.count << ", bytes " << s.bytes;
}

class ListCheckSync : public ::testing::Test {
protected:
    void SetUp() override {
        appt::ProvideRuntimeFiles();
        ASSERT_TRUE(AfxInitRichEdit());
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
    }

    // A quick NTFS result: the volume holds the folders docs (a.txt.bak,
    // a.txt, b.txt: the first name begins with the second) and other
    // (c.txt), and the deleted file r.txt, which the tree shows as an item.
    void BuildNtfsResult(CTavrelDlg& dlg) {
        g_strScanMode = kModeQuickScan;
        g_Engine.SetScanMode("NTFS");
        NtfsTreeNode* volume = AddNode(g_Engine.m_pNtfsHolder, "v: TEST (NTFS)", kAttrFolder, 5, 0);
        docs = AddNode(volume, "docs", kAttrFolder, 30, 0);
        AddNode(docs, "a.txt.bak", kAttrFile, 40, 100);
        AddNode(docs, "a.txt", kAttrFile, 41, 200);
        AddNode(docs, "b.txt", kAttrFile, 42, 300);
        NtfsTreeNode* other = AddNode(volume, "other", kAttrFolder, 31, 0);
        AddNode(other, "c.txt", kAttrFile, 43, 400);
        AddNode(volume, "r.txt", kAttrFile, 44, 50);
        g_Engine.FillNtfsTree(&dlg.m_treeFolders);
        root = TreeView_GetRoot(appt::TreeOf(dlg));
    }

    static NtfsTreeNode* Child(NtfsTreeNode* folder, const char* name) {
        for (NtfsTreeNode* c = folder->pFirstChild; c; c = c->pNextSibling)
            if (std::strcmp(c->szName, name) == 0) return c;
        return nullptr;
    }

    static Selection Now(CTavrelDlg& dlg) {
        Selection s;
        std::vector<NtfsTreeNode*> todo{g_Engine.m_pNtfsHolder};
        while (!todo.empty()) {
            NtfsTreeNode* n = todo.back();
            todo.pop_back();
            s.flags.push_back(n->bChecked);
            std::vector<NtfsTreeNode*> children;
            for (NtfsTreeNode* c = n->pFirstChild; c; c = c->pNextSibling) children.push_back(c);
            todo.insert(todo.end(), children.rbegin(), children.rend());
        }
        HWND tree = appt::TreeOf(dlg);
        std::vector<HTREEITEM> items{TreeView_GetRoot(tree)};
        while (!items.empty()) {
            HTREEITEM item = items.back();
            items.pop_back();
            if (!item) continue;
            s.images.push_back(WindowDriver::TreeStateImage(tree, item));
            items.push_back(TreeView_GetNextSibling(tree, item));
            items.push_back(TreeView_GetChild(tree, item));
        }
        s.count = g_qwSelectedCount;
        s.bytes = g_qwSelectedBytes;
        return s;
    }

    void ClickRows(CTavrelDlg& dlg, std::initializer_list<const char*> names) {
        for (const char* name : names) appt::ClickRowBox(dlg, appt::RowNamed(dlg, name));
    }

    NtfsTreeNode* docs = nullptr;
    HTREEITEM root = nullptr;
};

// Ticking a folder's files one by one in the list ends where ticking the
// folder in the tree ends, and clearing them where clearing the folder ends;
// on the way the folder shows partly checked.
TEST_F(ListCheckSync, FilesTickedInTheListEndAsTheFolderTickedInTheTree) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        BuildNtfsResult(dlg);
        HWND tree = appt::TreeOf(dlg);
        HTREEITEM docsItem = appt::ChildItem(dlg, root, "docs");
        appt::ClickTreeText(dlg, docsItem);
        ASSERT_EQ(3, WindowDriver::ListRowCount(appt::ListOf(dlg)));

        ClickRows(dlg, {"a.txt.bak"});
        EXPECT_EQ(1, Child(docs, "a.txt.bak")->bChecked);
        EXPECT_EQ(1, docs->bChecked);
        EXPECT_EQ(1, docs->pParent->bChecked);
        EXPECT_EQ(kCheckPartly, WindowDriver::TreeStateImage(tree, docsItem));
        EXPECT_EQ(kCheckPartly, WindowDriver::TreeStateImage(tree, root));
        EXPECT_EQ(1u, g_qwSelectedCount);
        EXPECT_EQ(100u, g_qwSelectedBytes);
        EXPECT_EQ("要恢复的文件大小 : 100 bite", WindowDriver::Text(dlg.GetDlgItem(IDC_STATUS)->m_hWnd));

        ClickRows(dlg, {"a.txt", "b.txt"});
        EXPECT_EQ(kCheckChecked, WindowDriver::TreeStateImage(tree, docsItem));
        const Selection byList = Now(dlg);
        ClickRows(dlg, {"b.txt", "a.txt"});
        // The folder stays checked while one of its files is, also when
        // that file is its first.
        EXPECT_EQ(1, docs->bChecked);
        EXPECT_EQ(kCheckPartly, WindowDriver::TreeStateImage(tree, docsItem));
        ClickRows(dlg, {"a.txt.bak"});
        const Selection clearedByList = Now(dlg);
        EXPECT_EQ(0u, g_qwSelectedCount);
        EXPECT_EQ(0, docs->bChecked);

        appt::ClickTreeBox(dlg, docsItem);
        EXPECT_EQ(byList, Now(dlg));
        appt::ClickTreeBox(dlg, docsItem);
        EXPECT_EQ(clearedByList, Now(dlg));
        dlg.EndDialog(IDCANCEL);
    });
}

// The rest of the volume ticked in the list after a folder ticked in the
// tree: the volume's item ends checked, as when the volume is ticked in the
// tree; the root file's own item follows its row.
TEST_F(ListCheckSync, TreeAndListTogetherEndAsTheVolumeTicked) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        BuildNtfsResult(dlg);
        HWND tree = appt::TreeOf(dlg);
        appt::ClickTreeBox(dlg, appt::ChildItem(dlg, root, "other"));
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, root, "docs"));
        ClickRows(dlg, {"a.txt.bak", "a.txt", "b.txt"});
        EXPECT_EQ(kCheckPartly, WindowDriver::TreeStateImage(tree, root));
        appt::ClickTreeText(dlg, root);
        ClickRows(dlg, {"r.txt"});
        EXPECT_EQ(kCheckChecked, WindowDriver::TreeStateImage(tree, appt::ChildItem(dlg, root, "r.txt")));
        EXPECT_EQ(kCheckChecked, WindowDriver::TreeStateImage(tree, root));
        const Selection byList = Now(dlg);
        EXPECT_EQ(5u, byList.count);
        EXPECT_EQ(1050u, byList.bytes);

        appt::ClickTreeBox(dlg, root);  // clears everything
        EXPECT_EQ(0u, g_qwSelectedCount);
        appt::ClickTreeBox(dlg, root);
        EXPECT_EQ(byList, Now(dlg));
        dlg.EndDialog(IDCANCEL);
    });
}

// A row stands for the node with its whole name and its location: the row
// of a.txt never changes a.txt.bak, which comes first and begins with it.
TEST_F(ListCheckSync, RowsMatchNodesByWholeName) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        BuildNtfsResult(dlg);
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, root, "docs"));
        ClickRows(dlg, {"a.txt"});
        EXPECT_EQ(0, Child(docs, "a.txt.bak")->bChecked);
        EXPECT_EQ(1, Child(docs, "a.txt")->bChecked);
        EXPECT_EQ(200u, g_qwSelectedBytes);
        dlg.EndDialog(IDCANCEL);
    });
}

// A FAT file that the tree item itself stands for (its row carries
// "_a__") counts like any other: ticking it selects its size, clearing it
// selects nothing again.
TEST_F(ListCheckSync, OwnFileOfAFatItemCounts) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        g_strScanMode = kModeQuickScan;
        g_Engine.SetScanMode("FAT32");
        FatTreeNode* volume = AddNode(g_Engine.m_pFatHolder, "f: TEST (FAT32)", kAttrFolder, 2, 0);
        FatTreeNode* lonely = AddNode(volume, "lonely.txt", kAttrFile, 9, 777);
        CMutiTreeCtrl& tree = dlg.m_treeFolders;
        HTREEITEM top = InsertFolderItem(tree, nullptr, "f: TEST (FAT32)", false);
        HTREEITEM item = tree.InsertItem("lonely.txt", top);
        SetCheckImage(tree, top, kCheckUnchecked);
        SetCheckImage(tree, item, kCheckUnchecked);
        g_Engine.m_pCurrentFat = lonely;
        g_hLastTreeItem = item;
        dlg.FillFileListQuickFat(dlg.m_listFiles, nullptr, kAttrFile);
        ASSERT_EQ(1, WindowDriver::ListRowCount(appt::ListOf(dlg)));
        EXPECT_EQ("_a__", WindowDriver::ListCellText(appt::ListOf(dlg), 0, 6));

        appt::ClickRowBox(dlg, 0);
        EXPECT_EQ(1, lonely->bChecked);
        EXPECT_EQ(1, volume->bChecked);
        EXPECT_EQ(1u, g_qwSelectedCount);
        EXPECT_EQ(777u, g_qwSelectedBytes);
        EXPECT_EQ("要恢复的文件大小 : 777 bite", WindowDriver::Text(dlg.GetDlgItem(IDC_STATUS)->m_hWnd));
        EXPECT_EQ(kCheckChecked, WindowDriver::TreeStateImage(appt::TreeOf(dlg), item));
        EXPECT_EQ(kCheckChecked, WindowDriver::TreeStateImage(appt::TreeOf(dlg), top));

        appt::ClickRowBox(dlg, 0);
        EXPECT_EQ(0, lonely->bChecked);
        EXPECT_EQ(0, volume->bChecked);
        EXPECT_EQ(0u, g_qwSelectedCount);
        EXPECT_EQ(0u, g_qwSelectedBytes);
        EXPECT_EQ(kCheckUnchecked, WindowDriver::TreeStateImage(appt::TreeOf(dlg), top));
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace
