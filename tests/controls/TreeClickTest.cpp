// The found-files tree driven as the user drives it: clicks on labels and
// check boxes and Space, over the results of real quick scans of generated
// FAT32 and NTFS volumes. What is checked: the items that appear when a
// folder is first opened, the check images of the clicked item, its
// descendants and ancestors, the engine's nodes and selected counters, and
// the list-refresh request for the main window.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/RecordAlloc.h"
#include "engine/WorkStack.h"
#include "tests/controls/TreeFixture.h"

namespace {

using Texts = std::vector<std::string>;
using tst::WindowDriver;

tb::FatEntryOptions LongName() {
    tb::FatEntryOptions o;
    o.longName = tb::LongName::Always;
    return o;
}

// e: DATA (FAT32)
//   Work/  a file.txt (deleted, 100)  b file.txt (deleted, 250)  keep.txt (live)
//          Sub/   s file.txt (deleted, 40)
//          Old/   (deleted)  old file.txt (deleted, 70)
//   Other/ o file.txt (deleted, 30)
//   gone file.txt (deleted, 5)
void FillWorkVolume(tb::FatVolume& v) {
    using treet::Bytes;
    v.AddFolder("Work", LongName());
    v.AddFile("Work/a file.txt", Bytes(100, 1));
    v.AddFile("Work/b file.txt", Bytes(250, 2));
    v.AddFile("Work/keep.txt", Bytes(10, 3));
    v.AddFolder("Work/Sub", LongName());
    v.AddFile("Work/Sub/s file.txt", Bytes(40, 4));
    v.AddFolder("Work/Old", LongName());
    v.AddFile("Work/Old/old file.txt", Bytes(70, 5));
    v.AddFolder("Other", LongName());
    v.AddFile("Other/o file.txt", Bytes(30, 6));
    v.AddFile("gone file.txt", Bytes(5, 7));
    for (const char* p : {"Work/a file.txt", "Work/b file.txt", "Work/Sub/s file.txt", "Work/Old", "Other/o file.txt",
                          "gone file.txt"})
        v.Delete(p);
}

class TreeClick : public treet::TreeFixture {};

TEST_F(TreeClick, FilledFromAQuickScan) {
    QuickScanFat32(FillWorkVolume);
    EXPECT_EQ("e: DATA (FAT32)", Text(Root()));
    EXPECT_EQ((Texts{"Work", "Other"}), ChildTexts(Root()));
    EXPECT_TRUE(HasPlaceholderOnly(Child(Root(), "Work")));
    EXPECT_TRUE(HasPlaceholderOnly(Child(Root(), "Other")));
}

// A click on a folder's label loads its level once: the placeholder goes,
// the sub-folders come in directory order, each with a placeholder of its
// own; the node becomes the engine's current node and the list is asked to
// refill. The expand button opens the folder.
TEST_F(TreeClick, LabelClickLoadsTheFolderOnce) {
    QuickScanFat32(FillWorkVolume);
    HTREEITEM work = Child(Root(), "Work");
    ClickLabel(work);
    EXPECT_EQ(work, g_hLastTreeItem);
    EXPECT_TRUE(g_bListRefresh);
    EXPECT_EQ(3, g_nListRefreshKind);
    ASSERT_TRUE(g_Engine.m_pCurrentFat);
    EXPECT_STREQ("Work", g_Engine.m_pCurrentFat->szName);
    ASSERT_EQ((Texts{"Sub", "Old"}), ChildTexts(work));
    HTREEITEM sub = Child(work, "Sub");
    HTREEITEM old = Child(work, "Old");
    EXPECT_TRUE(HasPlaceholderOnly(sub));
    EXPECT_TRUE(HasPlaceholderOnly(old));
    int image = 0, selected = 0;
    tree.GetItemImage(old, image, selected);
    EXPECT_EQ(2, image);
    EXPECT_EQ(5, selected);
    tree.GetItemImage(sub, image, selected);
    EXPECT_EQ(1, image);
    EXPECT_EQ(4, selected);
    EXPECT_EQ(kCheckUnchecked, Image(sub));

    // The files of the folder are nodes, not items.
    std::vector<std::string> nodes;
    for (FatTreeNode* n = g_Engine.m_pCurrentFat->pFirstChild; n; n = n->pNextSibling) nodes.push_back(n->szName);
    EXPECT_EQ((Texts{"a file.txt", "b file.txt", "Sub", "Old"}), nodes);

    g_bListRefresh = false;
    ClickLabel(work);
    EXPECT_EQ((Texts{"Sub", "Old"}), ChildTexts(work));
    EXPECT_TRUE(g_bListRefresh);
    EXPECT_FALSE(Expanded(work)) << "a label click only selects";
    ClickButton(work);
    EXPECT_TRUE(Expanded(work));
    EXPECT_EQ((Texts{"Sub", "Old"}), ChildTexts(work));

    ClickLabel(old);
    EXPECT_TRUE(ChildTexts(old).empty()) << "only a file below";
    ASSERT_TRUE(g_Engine.m_pCurrentFat->pFirstChild);
    EXPECT_STREQ("old file.txt", g_Engine.m_pCurrentFat->pFirstChild->szName);
    EXPECT_EQ(1, g_Engine.m_pCurrentFat->pFirstChild->bDeleted);
}

// The check box of a folder not yet opened: the folder is loaded, and with
// it every folder below it that was never opened, then all of it is ticked:
// the count and the size take in the files of Sub and Old too. Its parent
// shows partly checked while a sibling is not ticked. Opening a folder that
// the tick read changes no count.
TEST_F(TreeClick, CheckBoxesOfFoldersNotYetOpened) {
    QuickScanFat32(FillWorkVolume);
    HTREEITEM root = Root();
    HTREEITEM work = Child(root, "Work");
    ClickCheckBox(work);
    EXPECT_EQ(1, g_nListRefreshKind);
    EXPECT_TRUE(g_bListRefresh);
    EXPECT_EQ(kCheckChecked, Image(work));
    ASSERT_EQ((Texts{"Sub", "Old"}), ChildTexts(work));
    HTREEITEM sub = Child(work, "Sub");
    HTREEITEM old = Child(work, "Old");
    EXPECT_EQ(kCheckChecked, Image(sub));
    EXPECT_EQ(kCheckChecked, Image(old));
    EXPECT_EQ(kCheckPartly, Image(root)) << "Other and the deleted root file are not ticked";
    EXPECT_EQ(kCheckUnchecked, Image(Child(root, "Other")));
    EXPECT_EQ(4u, g_qwSelectedCount);
    EXPECT_EQ(460u, g_qwSelectedBytes);
    EXPECT_TRUE(HasPlaceholderOnly(sub)) << "read, not yet shown";

    ClickButton(work);
    ASSERT_TRUE(Expanded(work));
    EXPECT_EQ(3, g_nListRefreshKind);
    EXPECT_EQ(kCheckChecked, Image(work));
    ClickCheckBox(old);
    EXPECT_EQ(2, g_nListRefreshKind);
    EXPECT_EQ(kCheckUnchecked, Image(old));
    EXPECT_EQ(kCheckPartly, Image(work));
    EXPECT_EQ(kCheckPartly, Image(root));
    EXPECT_EQ(3u, g_qwSelectedCount);
    EXPECT_EQ(390u, g_qwSelectedBytes);
    ASSERT_TRUE(g_Engine.m_pCurrentFat->pFirstChild);
    EXPECT_EQ(0, g_Engine.m_pCurrentFat->pFirstChild->bChecked);

    ClickCheckBox(old);
    EXPECT_EQ(kCheckChecked, Image(old));
    EXPECT_EQ(kCheckChecked, Image(work)) << "every node of Work is ticked again";
    EXPECT_EQ(kCheckPartly, Image(root));
    EXPECT_EQ(4u, g_qwSelectedCount);
    EXPECT_EQ(460u, g_qwSelectedBytes);

    ClickLabel(sub);
    EXPECT_EQ(4u, g_qwSelectedCount);
    EXPECT_EQ(460u, g_qwSelectedBytes);
    ASSERT_TRUE(g_Engine.m_pCurrentFat->pFirstChild);
    EXPECT_EQ(1, g_Engine.m_pCurrentFat->pFirstChild->bChecked);
}

// Ticking the top-level item reads and ticks every folder of the volume;
// unticking it leaves nothing chosen, whatever the counters held.
TEST_F(TreeClick, TopLevelItem) {
    QuickScanFat32(FillWorkVolume);
    HTREEITEM root = Root();
    ClickCheckBox(root);
    EXPECT_EQ(kCheckChecked, Image(root));
    EXPECT_EQ(kCheckChecked, Image(Child(root, "Work")));
    EXPECT_EQ(kCheckChecked, Image(Child(root, "Other")));
    EXPECT_EQ(6u, g_qwSelectedCount);
    EXPECT_EQ(5u + 100 + 250 + 40 + 70 + 30, g_qwSelectedBytes);
    g_qwSelectedCount = 7;
    g_qwSelectedBytes = 12345;
    ClickCheckBox(root);
    EXPECT_EQ(kCheckUnchecked, Image(root));
    EXPECT_EQ(0u, g_qwSelectedCount);
    EXPECT_EQ(0u, g_qwSelectedBytes);
}

// Space on the selected item is a click on its check box: the nodes and the
// counters follow the image. An item without a check box ignores it.
TEST_F(TreeClick, SpaceActsAsACheckBoxClick) {
    QuickScanFat32(FillWorkVolume);
    HTREEITEM work = Child(Root(), "Work");
    ClickLabel(work);
    ASSERT_EQ(work, tree.GetSelectedItem());
    g_bListRefresh = false;
    WindowDriver::PressKey(tree.m_hWnd, VK_SPACE);
    WindowDriver::PumpPending();
    EXPECT_EQ(kCheckChecked, Image(work));
    EXPECT_EQ(kCheckChecked, Image(Child(work, "Sub")));
    EXPECT_EQ(4u, g_qwSelectedCount);
    EXPECT_EQ(460u, g_qwSelectedBytes);
    EXPECT_TRUE(g_bListRefresh);
    EXPECT_EQ(1, g_nListRefreshKind);
    EXPECT_EQ(work, tree.GetSelectedItem());

    WindowDriver::PressKey(tree.m_hWnd, VK_SPACE);
    WindowDriver::PumpPending();
    EXPECT_EQ(kCheckUnchecked, Image(work));
    EXPECT_EQ(0u, g_qwSelectedCount);
    EXPECT_EQ(2, g_nListRefreshKind);

    tree.SetItemState(work, 0, kCheckImageMask);
    g_bListRefresh = false;
    WindowDriver::PressKey(tree.m_hWnd, VK_SPACE);
    WindowDriver::PumpPending();
    EXPECT_EQ(kCheckNone, Image(work));
    EXPECT_FALSE(g_bListRefresh);
    EXPECT_EQ(0u, g_qwSelectedCount);
}

// A click on empty space is no click on an item; one to the right of a
// label is only the control's own.
TEST_F(TreeClick, ClicksBesideItems) {
    QuickScanFat32(FillWorkVolume);
    HTREEITEM work = Child(Root(), "Work");
    CRect client;
    tree.GetClientRect(&client);
    g_hLastTreeItem = work;
    Click(POINT{10, client.bottom - 5});
    EXPECT_EQ(nullptr, g_hLastTreeItem);
    EXPECT_FALSE(g_bListRefresh);

    CRect label;
    tree.GetItemRect(work, &label, TRUE);
    Click(POINT{label.right + 40, label.CenterPoint().y});
    EXPECT_EQ(work, g_hLastTreeItem);
    EXPECT_FALSE(g_bListRefresh);
    EXPECT_TRUE(HasPlaceholderOnly(work));
}

// Names are the only link between items and nodes. Siblings whose names
// differ in case each lead to their own node; of exact namesakes (a third
// folder keeps the name that the second gave up) the first node is found.
TEST_F(TreeClick, CaseDifferencesAndDuplicateNames) {
    QuickScanFat32([](tb::FatVolume& v) {
        v.AddFolder("Docs", LongName());
        v.AddFolder("Docs/OldSub", LongName());
        v.Delete("Docs");
        v.AddFolder("DOCS", LongName());
        v.AddFolder("DOCS/NewSub", LongName());
        for (int i = 0; i < 3; ++i) {
            v.AddFolder("A", LongName());
            v.AddFolder("A/Sub" + std::to_string(i), LongName());
            if (i < 2) v.Delete("A");
        }
    });
    HTREEITEM root = Root();
    ASSERT_EQ((Texts{"Docs", "DOCS", "A", "$Dir0", "A"}), ChildTexts(root));
    HTREEITEM upper = Child(root, "DOCS");
    ClickLabel(upper);
    EXPECT_EQ(Texts{"NewSub"}, ChildTexts(upper));
    EXPECT_STREQ("DOCS", g_Engine.m_pCurrentFat->szName);
    HTREEITEM lower = Child(root, "Docs");
    ClickLabel(lower);
    EXPECT_EQ(Texts{"OldSub"}, ChildTexts(lower));
    EXPECT_EQ(1, g_Engine.m_pCurrentFat->bDeleted);

    HTREEITEM dir0 = Child(root, "$Dir0");
    ClickLabel(dir0);
    EXPECT_EQ(Texts{"Sub1"}, ChildTexts(dir0));
    HTREEITEM third = tree.GetNextSiblingItem(dir0);
    ClickLabel(third);
    EXPECT_EQ(Texts{"Sub0"}, ChildTexts(third)) << "the first folder named A";
}

// The file list's check boxes mirrored into the tree: the clicked folder's
// own row, or the rows of its sub-folders, by exact name.
TEST_F(TreeClick, CheckRequestsFromTheList) {
    QuickScanFat32(FillWorkVolume);
    HTREEITEM work = Child(Root(), "Work");
    ClickLabel(work);
    HTREEITEM sub = Child(work, "Sub");
    HTREEITEM old = Child(work, "Old");
    struct Case {
        uint8_t check;
        const char* kind;
        const char* name;
        int work, sub, old;
    } cases[] = {
        {1, "_a__", "Work", 3, 1, 1}, {1, "_b__", "Old", 3, 1, 3},  {0, "_a__", "work", 3, 1, 3},
        {0, "_b__", "None", 3, 1, 3}, {0, "_c__", "Work", 3, 1, 3}, {0, "_a__", "Work", 1, 1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(1, tree.ApplyCheckRequest(c.check, c.kind, c.name));
        EXPECT_EQ(c.work, Image(work)) << c.kind << c.name;
        EXPECT_EQ(c.sub, Image(sub)) << c.kind << c.name;
        EXPECT_EQ(c.old, Image(old)) << c.kind << c.name;
    }
    EXPECT_EQ(0u, g_qwSelectedCount) << "no node changes";
}

TEST_F(TreeClick, PathOfTheClickedItem) {
    QuickScanFat32(FillWorkVolume);
    HTREEITEM work = Child(Root(), "Work");
    ClickLabel(work);
    HTREEITEM sub = Child(work, "Sub");
    ASSERT_EQ(2, tree.BuildItemPath(sub));
    Texts names;
    const TreePathName* anchor = g_Engine.m_pPathAnchor;
    const TreePathName* prev = anchor;
    for (const TreePathName* e = anchor->pNext; e; e = e->pNext) {
        names.push_back(e->szName);
        EXPECT_EQ(static_cast<int32_t>(std::strlen(e->szName) + 1), e->nCount);
        EXPECT_EQ(prev, e->pPrev);
        prev = e;
    }
    EXPECT_EQ((Texts{"e: DATA (FAT32)", "Work", "Sub"}), names);

    const int64_t live = LiveRecordCount();
    ASSERT_EQ(2, tree.BuildItemPath(Root()));
    EXPECT_EQ(live - 2, LiveRecordCount()) << "the old path is freed";
    ASSERT_TRUE(anchor->pNext);
    EXPECT_EQ(nullptr, anchor->pNext->pNext);
    EXPECT_EQ(99, tree.BuildItemPath(nullptr));
    EXPECT_EQ(nullptr, anchor->pNext);
}

// NTFS: folders open from the nodes the scan built, only those that lead to
// deleted files; a deleted file at the volume root is an item whose check
// box moves the counters like any other file.
TEST_F(TreeClick, NtfsQuickScan) {
    using treet::Bytes;
    tb::NtfsEntryOptions del;
    del.deleted = true;
    tb::NtfsVolume vol;
    const uint64_t projects = vol.AddFolder(5, "Projects");
    const uint64_t src = vol.AddFolder(projects, "src");
    vol.AddFile(src, "main.cpp", Bytes(5000, 1), del);
    vol.AddFile(src, "kept.cpp", Bytes(50, 2));
    vol.AddFolder(projects, "clean");
    const uint64_t old = vol.AddFolder(5, "Old stuff", del);
    const uint64_t older = vol.AddFolder(old, "older", del);
    vol.AddFile(older, "report.doc", Bytes(3000, 3), del);
    vol.AddFile(old, "frag.bin", Bytes(20000, 4), del);
    const uint64_t clean = vol.AddFolder(5, "Clean");
    vol.AddFile(clean, "live.txt", Bytes(10, 5));
    vol.AddFile(5, "deleted.txt", Bytes(100, 6), del);
    QuickScanNtfs(vol);

    HTREEITEM root = Root();
    ASSERT_EQ((Texts{"Lost Files", "Old stuff", "Projects", "deleted.txt"}), ChildTexts(root));
    HTREEITEM proj = Child(root, "Projects");
    ClickButton(proj);
    EXPECT_TRUE(Expanded(proj));
    EXPECT_EQ(Texts{"src"}, ChildTexts(proj));
    EXPECT_TRUE(HasPlaceholderOnly(Child(proj, "src")));
    EXPECT_EQ(3, g_nListRefreshKind);

    HTREEITEM oldItem = Child(root, "Old stuff");
    ClickCheckBox(oldItem);
    EXPECT_EQ(Texts{"older"}, ChildTexts(oldItem));
    EXPECT_EQ(kCheckChecked, Image(oldItem));
    EXPECT_EQ(kCheckChecked, Image(Child(oldItem, "older")));
    EXPECT_EQ(kCheckPartly, Image(root));
    EXPECT_EQ(2u, g_qwSelectedCount);
    EXPECT_EQ(23000u, g_qwSelectedBytes);

    HTREEITEM file = Child(root, "deleted.txt");
    ClickCheckBox(file);
    EXPECT_EQ(kCheckChecked, Image(file));
    EXPECT_EQ(3u, g_qwSelectedCount);
    EXPECT_EQ(23100u, g_qwSelectedBytes);
    ASSERT_TRUE(g_Engine.m_pCurrentNtfs);
    EXPECT_EQ(1, g_Engine.m_pCurrentNtfs->bChecked);

    ClickCheckBox(oldItem);
    EXPECT_EQ(1u, g_qwSelectedCount);
    EXPECT_EQ(100u, g_qwSelectedBytes);
    EXPECT_EQ(kCheckPartly, Image(root));
    WindowDriver::SaveScreenshot(host.m_hWnd, "tree-ntfs-quick-scan");
}

// The spare operations of the check trees, on items alone.
TEST_F(TreeClick, SpareCheckImageOperations) {
    auto add = [&](HTREEITEM parent, const char* text, int value) {
        HTREEITEM item = tree.InsertItem(text, 1, 4, parent ? parent : TVI_ROOT);
        tree.SetItemState(item, CheckImageBits(value), kCheckImageMask);
        return item;
    };
    HTREEITEM root = add(nullptr, "root", kCheckUnchecked);
    HTREEITEM a = add(root, "a", kCheckUnchecked);
    HTREEITEM b = add(root, "b", kCheckNone);
    HTREEITEM c = add(root, "c", kCheckChecked);
    HTREEITEM a1 = add(a, "a1", kCheckChecked);
    HTREEITEM a2 = add(a, "a2", kCheckChecked);

    // Every sibling that shows a box agrees: the parent and then its parent follow.
    tree.UpdateParentCheck(a1, kCheckChecked);
    EXPECT_EQ(kCheckChecked, Image(a));
    EXPECT_EQ(kCheckChecked, Image(root)) << "b shows no box; c agrees";
    // One disagrees: every ancestor with a box shows partly checked.
    tree.SetItemState(a2, CheckImageBits(kCheckUnchecked), kCheckImageMask);
    tree.UpdateParentCheck(a1, kCheckChecked);
    EXPECT_EQ(kCheckPartly, Image(a));
    EXPECT_EQ(kCheckPartly, Image(root));
    EXPECT_EQ(kCheckNone, Image(b));

    tree.SetAncestorsCheckState(a2, kCheckUnchecked);
    EXPECT_EQ(kCheckUnchecked, Image(a));
    EXPECT_EQ(kCheckUnchecked, Image(root));
    EXPECT_EQ(kCheckChecked, Image(c));

    ASSERT_EQ(1, tree.SetChildrenCheckState(root, 0x3000, 0xF000));
    EXPECT_EQ(kCheckUnchecked, Image(root));
    EXPECT_EQ(kCheckChecked, Image(a));
    EXPECT_EQ(kCheckNone, Image(b));
    EXPECT_EQ(kCheckChecked, Image(a2));

    g_hLastTreeItem = c;
    CString text;
    tree.GetLastItemText(text);
    EXPECT_STREQ("c", text);
}

} // namespace
