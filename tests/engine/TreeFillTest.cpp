// Filling the found-files tree from a result: the root item, the first level
// of folders with their placeholder children, and what each scan kind leaves out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "tests/engine/EngineResults.h"
#include "tests/engine/TreeNodes.h"

namespace {

using treet::Add;
using treet::ChildNamed;
using treet::ChildTexts;
using Texts = std::vector<std::string>;

class TreeFill : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh engine; InitRoots runs before any Add, because the tests hang
        // their nodes under the engine's holder roots.
        engine = std::make_unique<CRecoveryEngine>();
        engine->InitRoots();
        // The host creates the tree control before the first InsertItem, so the stale item below
        // has a control to go into.
        host.MakeTree(tree);
        // Items of an earlier result are gone after a fill.
        tree.InsertItem("old", 1, 4);
    }
    void TearDown() override {
        // Every node a test built under the holders is released through the engine, so no result
        // outlives its test.
        enginet::FreeResults(*engine);
    }
    // Gives the pair (image, selected image); -1 stays in a slot that GetItemImage did not fill.
    std::pair<int, int> Images(HTREEITEM item) {
        int image = -1, selected = -1;
        tree.GetItemImage(item, image, selected);
        return {image, selected};
    }
    bool Expanded(HTREEITEM item) { return (tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }
    // Every folder item has exactly its placeholder child, which shows no box.
    void ExpectPlaceholderOnly(HTREEITEM item) {
        // ASSERT here leaves only this helper, so the caller goes on with its own checks after a
        // failure.
        ASSERT_EQ(Texts{kPlaceholderText}, ChildTexts(tree, item)) << tree.GetItemText(item);
        HTREEITEM p = tree.GetChildItem(item);
        // The placeholder always shows image 2 in both slots, whatever the folder it sits under
        // shows.
        EXPECT_EQ(std::make_pair(2, 2), Images(p));
        EXPECT_EQ(kCheckNone, GetCheckImage(tree, p));
        // First-level folders start collapsed, unlike the root, which the fill expands.
        EXPECT_FALSE(Expanded(item));
    }

    std::unique_ptr<CRecoveryEngine> engine;
    treet::TreeHost host;
    CTreeCtrl tree;
};

TEST_F(TreeFill, FatRootLevel) {
    FatTreeNode* vol = Add(engine->m_pFatHolder, "e: DATA (FAT32)", kAttrFolder);
    Add(vol, "live", kAttrFolder);
    // The deleted file is dropped, the deleted folder "old" stays with images (2, 5), and the
    // folder whose directory data is lost is dropped too.
    Add(vol, "gone.txt", kAttrFile, 10)->bDeleted = 1;
    Add(vol, "old", kAttrFolder)->bDeleted = 1;
    FatTreeNode* lost = Add(vol, "lost", kAttrFolder);
    lost->bDirDataLost = 1;
    lost->bDeleted = 1;
    Add(vol, "zeta", kAttrFolder);

    // The fill returns 2 for this volume, the same value it gives on an empty result.
    EXPECT_EQ(2, engine->FillFatTree(&tree));
    HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(nullptr, tree.GetNextSiblingItem(root));
    EXPECT_STREQ("e: DATA (FAT32)", tree.GetItemText(root));
    EXPECT_EQ(std::make_pair(1, 4), Images(root));
    EXPECT_TRUE(Expanded(root));
    EXPECT_EQ((Texts{"live", "old", "zeta"}), ChildTexts(tree, root));
    EXPECT_EQ(std::make_pair(1, 4), Images(ChildNamed(tree, root, "live")));
    EXPECT_EQ(std::make_pair(2, 5), Images(ChildNamed(tree, root, "old")));
    for (const char* name : {"live", "old", "zeta"}) ExpectPlaceholderOnly(ChildNamed(tree, root, name));
    // Seven items: the root, the three folders "live", "old" and "zeta", and one placeholder under
    // each of them.
    EXPECT_EQ(7u, tree.GetCount());
}

// The quick scan shows only folders that lead to deleted files; the full
// partition scan shows every folder whose index is there. Deleted files
// right under the volume come after the folders, without placeholder.
TEST_F(TreeFill, NtfsRootLevelOfBothScans) {
    NtfsTreeNode* vol = Add(engine->m_pNtfsHolder, "X: PALIMOR (NTFS)", kAttrFolder);
    NtfsTreeNode* gone = Add(vol, "gone.txt", kAttrFile, 5);
    gone->bDeleted = 1;
    Add(vol, "kept.txt", kAttrFile, 5);
    NtfsTreeNode* withDeleted = Add(vol, "Projects", kAttrFolder);
    withDeleted->bHasDeletedBelow = 1;
    Add(vol, "Clean", kAttrFolder);
    NtfsTreeNode* noIndex = Add(vol, "NoIndex", kAttrFolder);
    noIndex->bIndexLost = 1;
    noIndex->bHasDeletedBelow = 1;
    NtfsTreeNode* lost = Add(vol, "Lost Files", kAttrLostFiles);
    lost->bDeleted = 1;
    lost->bHasDeletedBelow = 1;

    // In the quick scan "Clean" and "NoIndex" are left out, as is the live file "kept.txt".
    // "Projects" has deleted files below it, "Lost Files" is deleted with deleted files below, and
    // "gone.txt" is a deleted file.
    engine->FillNtfsTree(&tree);
    HTREEITEM root = tree.GetRootItem();
    EXPECT_EQ((Texts{"Projects", "Lost Files", "gone.txt"}), ChildTexts(tree, root));
    EXPECT_EQ(std::make_pair(2, 5), Images(ChildNamed(tree, root, "Lost Files")));
    HTREEITEM file = ChildNamed(tree, root, "gone.txt");
    // A file item shows image 6 in both slots and gets no placeholder child.
    EXPECT_EQ(std::make_pair(6, 6), Images(file));
    EXPECT_EQ(nullptr, tree.GetChildItem(file));
    ExpectPlaceholderOnly(ChildNamed(tree, root, "Projects"));

    // The full partition scan adds "Clean". "NoIndex" is still left out, because its index is
    // lost.
    engine->FillLostNtfsTree(&tree);
    root = tree.GetRootItem();
    EXPECT_EQ((Texts{"Projects", "Clean", "Lost Files", "gone.txt"}), ChildTexts(tree, root));
    EXPECT_TRUE(Expanded(root));
}

TEST_F(TreeFill, DeepScanTypeFolders) {
    DeepScanNode* root = Add(engine->m_pDeepHolder, "Recovered Files", kAttrFolder);
    DeepScanNode* jpg = Add(root, "recovered_jpg_files", kAttrFolder);
    Add(root, "recovered_doc_files", kAttrFolder);
    Add(jpg, "recovered_jpg_file(0).jpg", kAttrFile, 100);
    // The doc type folder has no files, so it is left out; only the jpg folder appears, and it
    // appears with just its placeholder.
    engine->FillDeepScanTree(&tree);
    HTREEITEM top = tree.GetRootItem();
    EXPECT_STREQ("Recovered Files", tree.GetItemText(top));
    EXPECT_EQ(Texts{"recovered_jpg_files"}, ChildTexts(tree, top));
    ExpectPlaceholderOnly(ChildNamed(tree, top, "recovered_jpg_files"));
}

TEST_F(TreeFill, EmptyResultsLeaveTheControlEmpty) {
    using Fill = int (CRecoveryEngine::*)(CTreeCtrl*);
    for (Fill fill : {&CRecoveryEngine::FillFatTree, &CRecoveryEngine::FillLostFatTree, &CRecoveryEngine::FillNtfsTree,
                      &CRecoveryEngine::FillLostNtfsTree, &CRecoveryEngine::FillDeepScanTree}) {
        tree.InsertItem("old", 1, 4);
        // On an empty holder every fill returns 2 and also removes the stale "old" item.
        EXPECT_EQ(2, (engine.get()->*fill)(&tree));
        EXPECT_EQ(0u, tree.GetCount());
    }
    // An all-ones child pointer must never be followed. The deep fill is still expected to return
    // 2 and leave the control empty, and the pointer is reset before TearDown frees the results.
    engine->m_pDeepHolder->pChild = reinterpret_cast<DeepScanNode*>(~uintptr_t(0));
    tree.InsertItem("old", 1, 4);
    EXPECT_EQ(2, engine->FillDeepScanTree(&tree));
    EXPECT_EQ(0u, tree.GetCount());
    engine->m_pDeepHolder->pChild = nullptr;
}

} // namespace
