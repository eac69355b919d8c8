// The check walkers: ticking and unticking a node with its subtree, the
// selected count and bytes, and the check images of the clicked item, the
// items below it and the items above it.
#include <gtest/gtest.h>

#include <memory>

#include "common/Globals.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "tests/engine/EngineResults.h"
#include "tests/engine/TreeNodes.h"

namespace {

using treet::Add;

class CheckState : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<CRecoveryEngine>();
        engine->InitRoots();
        g_qwSelectedCount = 0;
        bytes = 0;
        host.MakeTree(tree);
    }
    void TearDown() override {
        g_qwSelectedCount = 0;
        enginet::FreeResults(*engine);
    }
    int Image(HTREEITEM item) { return GetCheckImage(tree, item); }
    HTREEITEM Item(HTREEITEM parent, const char* text, int image = kCheckUnchecked) {
        HTREEITEM item = InsertFolderItem(tree, parent, text, false);
        SetCheckImage(tree, item, image);
        return item;
    }

    std::unique_ptr<CRecoveryEngine> engine;
    uint64_t bytes = 0;
    treet::TreeHost host;
    CTreeCtrl tree;
};

// vol / docs {a 100, b 200, sub / {c 400}} , other {d 800}
TEST_F(CheckState, TickingAFolderCountsOnlyFilesNotYetTicked) {
    FatTreeNode* vol = Add(engine->m_pFatHolder, "vol", kAttrFolder);
    FatTreeNode* docs = Add(vol, "docs", kAttrFolder);
    FatTreeNode* a = Add(docs, "a", kAttrFile, 100);
    Add(docs, "b", kAttrFile, 200);
    FatTreeNode* sub = Add(docs, "sub", kAttrFolder);
    FatTreeNode* c = Add(sub, "c", kAttrFile, 400);
    FatTreeNode* other = Add(vol, "other", kAttrFolder);
    Add(other, "d", kAttrFile, 800);
    HTREEITEM iVol = Item(nullptr, "vol");
    HTREEITEM iDocs = Item(iVol, "docs");
    HTREEITEM iSub = Item(iDocs, "sub");
    HTREEITEM iOther = Item(iVol, "other");

    // The file list ticked "a" on its own before.
    a->bChecked = 1;
    g_qwSelectedCount = 1;
    bytes = 100;
    engine->m_pCurrentFat = docs;
    EXPECT_EQ(2, engine->CheckFatNode(1, &bytes, &tree, iDocs));
    EXPECT_EQ(3u, g_qwSelectedCount);
    EXPECT_EQ(700u, bytes);
    EXPECT_EQ(1, c->bChecked);
    EXPECT_EQ(1, sub->bChecked);
    EXPECT_EQ(1, docs->bChecked);
    EXPECT_EQ(1, vol->bChecked) << "ticking marks the ancestors";
    EXPECT_EQ(0, other->bChecked);
    EXPECT_EQ(kCheckChecked, Image(iDocs));
    EXPECT_EQ(kCheckChecked, Image(iSub));
    EXPECT_EQ(kCheckPartly, Image(iVol)) << "a sibling folder is not ticked";
    EXPECT_EQ(kCheckUnchecked, Image(iOther));

    // Ticking it again counts nothing.
    EXPECT_EQ(2, engine->CheckFatNode(1, &bytes, &tree, iDocs));
    EXPECT_EQ(3u, g_qwSelectedCount);
    EXPECT_EQ(700u, bytes);

    // The sibling too: every sibling agrees, the volume shows checked.
    engine->m_pCurrentFat = other;
    engine->CheckFatNode(1, &bytes, &tree, iOther);
    EXPECT_EQ(4u, g_qwSelectedCount);
    EXPECT_EQ(1500u, bytes);
    EXPECT_EQ(kCheckChecked, Image(iVol));

    // Unticking the sibling: only its file leaves the count; unticking
    // clears the ancestors' flags.
    engine->CheckFatNode(0, &bytes, &tree, iOther);
    EXPECT_EQ(3u, g_qwSelectedCount);
    EXPECT_EQ(700u, bytes);
    EXPECT_EQ(kCheckPartly, Image(iVol));
    EXPECT_EQ(0, vol->bChecked);
    EXPECT_EQ(1, docs->bChecked);
}

// A folder below two sibling folders that disagree: its parent item shows
// partly checked and so does every item above, whatever their own level says.
TEST_F(CheckState, OneMixedLevelMakesEveryItemAbovePartlyChecked) {
    NtfsTreeNode* vol = Add(engine->m_pNtfsHolder, "vol", kAttrFolder);
    NtfsTreeNode* top = Add(vol, "top", kAttrFolder);
    NtfsTreeNode* left = Add(top, "left", kAttrFolder);
    NtfsTreeNode* right = Add(top, "right", kAttrFolder);
    NtfsTreeNode* mid = Add(left, "mid", kAttrFolder);
    Add(mid, "f", kAttrFile, 5);
    right->bChecked = 1;
    HTREEITEM iVol = Item(nullptr, "vol");
    HTREEITEM iTop = Item(iVol, "top");
    HTREEITEM iLeft = Item(iTop, "left");
    Item(iTop, "right", kCheckChecked);
    HTREEITEM iMid = Item(iLeft, "mid");

    engine->m_pCurrentNtfs = mid;
    engine->CheckNtfsNode(1, &bytes, &tree, iMid);
    EXPECT_EQ(kCheckChecked, Image(iMid));
    EXPECT_EQ(kCheckChecked, Image(iLeft)) << "mid has no sibling";
    EXPECT_EQ(kCheckChecked, Image(iTop)) << "left and right are both ticked";
    EXPECT_EQ(kCheckChecked, Image(iVol));

    engine->CheckNtfsNode(0, &bytes, &tree, iMid);
    EXPECT_EQ(kCheckUnchecked, Image(iLeft));
    EXPECT_EQ(kCheckPartly, Image(iTop)) << "right is still ticked";
    EXPECT_EQ(kCheckPartly, Image(iVol));
    EXPECT_EQ(0u, g_qwSelectedCount);
    EXPECT_EQ(0u, bytes);
}

TEST_F(CheckState, TheOnlyFolderOfAVolume) {
    DeepScanNode* root = Add(engine->m_pDeepHolder, "Recovered Files", kAttrFolder);
    DeepScanNode* jpg = Add(root, "recovered_jpg_files", kAttrFolder);
    Add(jpg, "recovered_jpg_file(0).jpg", kAttrFile, 3000);
    Add(jpg, "recovered_jpg_file(1).jpg", kAttrFile, 5000);
    HTREEITEM iRoot = Item(nullptr, "Recovered Files");
    HTREEITEM iJpg = Item(iRoot, "recovered_jpg_files");
    engine->m_pCurrentDeep = jpg;
    EXPECT_EQ(2, engine->CheckDeepNode(1, &bytes, &tree, iJpg));
    EXPECT_EQ(kCheckChecked, Image(iRoot));
    EXPECT_EQ(2u, g_qwSelectedCount);
    EXPECT_EQ(8000u, bytes);
    EXPECT_EQ(1, engine->IsCurrentDeepNodeChecked());
}

// The counters never go below zero: when the count reaches 0 the byte total
// is 0 whatever it was, and a total smaller than a file's size stays.
TEST_F(CheckState, CountersStayAtOrAboveZero) {
    FatTreeNode* vol = Add(engine->m_pFatHolder, "vol", kAttrFolder);
    FatTreeNode* f = Add(vol, "f", kAttrFolder);
    FatTreeNode* x = Add(f, "x", kAttrFile, 1000);
    FatTreeNode* y = Add(f, "y", kAttrFile, 50);
    engine->m_pCurrentFat = f;

    struct Case {
        uint64_t count, bytes;
        uint64_t expectCount, expectBytes;
    } cases[] = {
        {2, 5, 0, 0},        // the last two ticked files: both counters end at 0
        {5, 40, 3, 40},      // 40 < 50 and 40 < 1000: the total stays
        {0, 777, 0, 0},      // nothing counted any more
        {3, 2000, 1, 950},
    };
    for (const Case& c : cases) {
        x->bChecked = y->bChecked = 1;
        g_qwSelectedCount = c.count;
        bytes = c.bytes;
        engine->CheckFatNode(0, &bytes, nullptr, nullptr);
        EXPECT_EQ(c.expectCount, g_qwSelectedCount) << c.count << "/" << c.bytes;
        EXPECT_EQ(c.expectBytes, bytes) << c.count << "/" << c.bytes;
        EXPECT_EQ(0, x->bChecked);
    }
}

// A file node that is the current node (a deleted file at an NTFS volume's
// root is an item of its own) moves the counters with its flag.
TEST_F(CheckState, AFileNodeCountsWithItsFlag) {
    NtfsTreeNode* vol = Add(engine->m_pNtfsHolder, "vol", kAttrFolder);
    Add(vol, "folder", kAttrFolder);
    NtfsTreeNode* file = Add(vol, "lost.txt", kAttrFile, 321);
    HTREEITEM iVol = Item(nullptr, "vol");
    HTREEITEM iFile = Item(iVol, "lost.txt");
    engine->m_pCurrentNtfs = file;
    EXPECT_EQ(2, engine->CheckNtfsNode(1, &bytes, &tree, iFile));
    EXPECT_EQ(1, file->bChecked);
    EXPECT_EQ(1u, g_qwSelectedCount);
    EXPECT_EQ(321u, bytes);
    EXPECT_EQ(kCheckChecked, Image(iFile));
    EXPECT_EQ(kCheckPartly, Image(iVol));
    engine->CheckNtfsNode(0, &bytes, &tree, iFile);
    EXPECT_EQ(0u, g_qwSelectedCount);
    EXPECT_EQ(0u, bytes);
}

TEST_F(CheckState, NoCurrentNodeChangesNothing) {
    g_qwSelectedCount = 4;
    bytes = 9;
    EXPECT_EQ(0, engine->CheckFatNode(1, &bytes, &tree, nullptr));
    EXPECT_EQ(0, engine->CheckNtfsNode(1, &bytes, &tree, nullptr));
    EXPECT_EQ(0, engine->CheckDeepNode(1, &bytes, &tree, nullptr));
    EXPECT_EQ(4u, g_qwSelectedCount);
    EXPECT_EQ(9u, bytes);
    EXPECT_EQ(0, engine->IsCurrentNtfsNodeChecked());
}

// The children of the clicked item: the first child of every level takes the
// image even when it had none (a placeholder then shows a box); later
// siblings without an image keep none.
TEST_F(CheckState, ImagesBelowTheClickedItem) {
    HTREEITEM root = Item(nullptr, "root");
    HTREEITEM a = Item(root, "a");
    HTREEITEM b = Item(root, "b", kCheckNone);
    HTREEITEM c = Item(root, "c", kCheckPartly);
    HTREEITEM holder = InsertPlaceholder(tree, a);
    HTREEITEM deep = Item(b, "deep", kCheckNone);
    ASSERT_EQ(kCheckNone, Image(holder));
    SetDescendantsCheckImage(tree, root, kCheckChecked);
    EXPECT_EQ(kCheckUnchecked, Image(root));
    EXPECT_EQ(kCheckChecked, Image(a));
    EXPECT_EQ(kCheckNone, Image(b));
    EXPECT_EQ(kCheckChecked, Image(c));
    EXPECT_EQ(kCheckChecked, Image(holder));
    EXPECT_EQ(kCheckChecked, Image(deep)) << "first child of its level";
}

// The sibling test looks at the previous-sibling chain of a node's first
// child, which is empty in every tree the scans build.
TEST_F(CheckState, SiblingTest) {
    FatTreeNode* vol = Add(engine->m_pFatHolder, "vol", kAttrFolder);
    FatTreeNode* f = Add(vol, "f", kAttrFolder);
    FatTreeNode* x = Add(f, "x", kAttrFile);
    Add(f, "y", kAttrFile)->bChecked = 1;
    EXPECT_TRUE(engine->AreFatSiblingsChecked(f));
    EXPECT_TRUE(engine->AreFatSiblingsChecked(x));
    FatTreeNode stray{};
    stray.bChecked = 1;
    x->pPrevSibling = &stray;
    EXPECT_FALSE(engine->AreFatSiblingsChecked(f));
    x->pPrevSibling = nullptr;

    int32_t state = 0;
    engine->m_pCurrentFat = f;
    engine->CountFatSelection(&state);
    EXPECT_EQ(kCheckPartly, state);
    engine->m_pCurrentFatParent = f;
    EXPECT_TRUE(engine->AnyFatFileChecked());
}

} // namespace
