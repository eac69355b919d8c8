// The older fillers of a file list and a folder tree from hand-made nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"

namespace {

// Fixture: a dialog built from an in-memory template hosts a report list and a tree, each created
// as a child of it, plus a fresh engine for each test.
class OldFillers : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("旧", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        ASSERT_TRUE(list.Create(WS_CHILD | LVS_REPORT, CRect(0, 0, 300, 200), &host, 600));
        // Six columns, so cells up to column 5 exist; the tests read columns 0, 1, 3, 4 and 5.
        for (int c = 0; c < 6; ++c) list.InsertColumn(c, "c", LVCFMT_LEFT, 40);
        ASSERT_TRUE(tree.Create(WS_CHILD | TVS_HASBUTTONS, CRect(0, 0, 300, 200), &host, 601));
        engine = std::make_unique<CRecoveryEngine>();
    }
    void TearDown() override {
        // The engine's node pointers are set to nodes declared inside the test body, which have
        // ended by the time TearDown runs, so they are cleared before the engine is destroyed.
        engine->m_pCurrentFat = nullptr;
        engine->m_pCurrentNtfs = nullptr;
        engine->m_pFatHolder = nullptr;
        host.DestroyWindow();
    }
    template <class Node>
    static void Hang(Node& parent, Node& child) {
        child.pParent = &parent;
        child.pNextSibling = parent.pFirstChild;
        parent.pFirstChild = &child;
    }
    std::string Cell(int row, int col) { return std::string(list.GetItemText(row, col)); }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    CListCtrl list;
    CTreeCtrl tree;
    std::unique_ptr<CRecoveryEngine> engine;
};

TEST_F(OldFillers, NtfsListTakesLiveFilesOfTheFolderOnly) {
    // Value-initialised, so bDeleted, bDirDataLost and the pointers all start at zero.
    NtfsTreeNode folder{}, live{}, gone{}, sub{}, stray{};
    folder.qwMftRecord = 40;
    folder.nAttribute = kAttrFolder;
    std::strcpy(live.szName, "a.txt");
    std::strcpy(live.szExt, "txt");
    live.nAttribute = kAttrFile;
    live.qwParentRecord = 40;
    live.qwMftRecord = 77;
    live.qwSize = 5000000000ull;
    // Two timestamps of six fields each (year, month, day, hour, minute, second); columns 4 and 5
    // show them without zero padding.
    const int32_t times[12] = {2024, 5, 6, 7, 8, 9, 2025, 1, 2, 3, 4, 5};
    std::memcpy(live.anTimes, times, sizeof times);
    // Each copy differs from live in one field (deleted, a folder, or parent record 41 instead of
    // the folder's 40), and only live is expected in the list.
    gone = live;
    gone.bDeleted = 1;
    sub = live;
    sub.nAttribute = kAttrFolder;
    stray = live;
    stray.qwParentRecord = 41;
    for (NtfsTreeNode* n : {&live, &gone, &sub, &stray}) Hang(folder, *n);
    engine->m_pCurrentNtfs = &folder;
    EXPECT_EQ(2, engine->FillOldNtfsFileList(&list));
    ASSERT_EQ(1, list.GetItemCount());
    EXPECT_EQ("a.txt", Cell(0, 0));
    EXPECT_EQ("5000000000", Cell(0, 1)) << "no size is cut to 32 bits";
    EXPECT_EQ("77", Cell(0, 3));
    EXPECT_EQ("2024-5-6 7:8:9", Cell(0, 4));
    EXPECT_EQ("2025-1-2 3:4:5", Cell(0, 5));

    // The earlier row is gone afterwards, so the fill empties the list before adding rows; the
    // return value is 2 here too.
    folder.nAttribute = kAttrLostFiles;
    EXPECT_EQ(2, engine->FillOldNtfsFileList(&list));
    EXPECT_EQ(0, list.GetItemCount());
}

TEST_F(OldFillers, FatListAndFolderTree) {
    FatTreeNode holder{}, volume{}, docs{}, lost{}, gone{}, file{}, old{};
    std::strcpy(volume.szName, "Disk 0");
    std::strcpy(docs.szName, "DOCS");
    std::strcpy(lost.szName, "LOST");
    std::strcpy(gone.szName, "GONE");
    for (FatTreeNode* n : {&docs, &lost, &gone}) n->nAttribute = kAttrFolder;
    lost.bDirDataLost = 1;
    gone.bDeleted = 1;
    std::strcpy(file.szName, "B.BIN");
    std::strcpy(file.szExt, "BIN");
    file.nAttribute = kAttrFile;
    file.qwSize = 1536;
    file.qwFirstCluster = 9;
    old = file;
    old.bDeleted = 1;
    Hang(holder, volume);
    for (FatTreeNode* n : {&gone, &lost, &docs, &file, &old}) Hang(volume, *n);
    engine->m_pFatHolder = &holder;
    engine->m_pCurrentFat = &volume;

    EXPECT_EQ(2, engine->FillOldFatFileList(&list));
    ASSERT_EQ(1, list.GetItemCount());
    EXPECT_EQ("B.BIN", Cell(0, 0));
    // 1536 bytes divided by 1024 gives 1.5, shown with two decimals; the NTFS list above shows the
    // raw byte count instead.
    EXPECT_EQ("1.50 KB", Cell(0, 1));
    EXPECT_EQ("9", Cell(0, 3));

    EXPECT_EQ(2, engine->FillOldFatFolderTree(&tree));
    HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("Disk 0", tree.GetItemText(root));
    std::string names;
    for (HTREEITEM c = tree.GetChildItem(root); c; c = tree.GetNextSiblingItem(c)) {
        names += std::string(tree.GetItemText(c)) + ";";
        EXPECT_TRUE(IsPlaceholder(tree, tree.GetChildItem(c)));
        int image = 0, selected = 0;
        tree.GetItemImage(c, image, selected);
        // Only the deleted folder gets the deleted-folder image; the files never appear among the
        // tree children.
        EXPECT_EQ(tree.GetItemText(c) == CString("GONE") ? kImageDeletedFolder : kImageFolder, image);
    }
    // DOCS precedes GONE because the fill follows the sibling chain built by Hang, where docs
    // comes before gone.
    EXPECT_EQ("DOCS;GONE;", names) << "a folder whose directory is lost is left out";

    // With no volume under the holder, the tree ends up with no items, so this fill also removes
    // what the previous one added.
    holder.pFirstChild = nullptr;
    EXPECT_EQ(2, engine->FillOldFatFolderTree(&tree));
    EXPECT_EQ(0u, tree.GetCount());
}

} // namespace
