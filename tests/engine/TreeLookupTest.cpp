// Finding the node behind a clicked item by its path of names: level by
// level, exact names before names that differ only in case, and no match at
// all when an element of the path names nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/RecoveryEngine.h"
#include "engine/TreePathText.h"
#include "tests/engine/EngineResults.h"
#include "tests/engine/TreeNodes.h"

namespace {

using treet::Add;
using treet::SetPath;

class TreeLookup : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<CRecoveryEngine>();
        engine->InitRoots();
    }
    void TearDown() override {
        enginet::FreeResults(*engine);
    }
    void Path(const std::vector<std::string>& names) { SetPath(engine->m_pPathAnchor, names); }
    std::unique_ptr<CRecoveryEngine> engine;
};

TEST_F(TreeLookup, EachElementNamesOneLevelDown) {
    FatTreeNode* volume = Add(engine->m_pFatHolder, "e: DATA (FAT32)", kAttrFolder);
    FatTreeNode* a = Add(volume, "a", kAttrFolder);
    Add(volume, "b.txt", kAttrFile, 10);
    FatTreeNode* inner = Add(a, "inner", kAttrFolder);
    FatTreeNode* file = Add(inner, "x.doc", kAttrFile, 99);

    int32_t attribute = -1;
    Path({"e: DATA (FAT32)", "a", "inner"});
    EXPECT_EQ(0, engine->FindFatNodeByPath(&attribute));
    EXPECT_EQ(inner, engine->m_pCurrentFat);
    EXPECT_EQ(a, engine->m_pCurrentFatParent);
    EXPECT_EQ(kAttrFolder, attribute);

    Path({"e: DATA (FAT32)", "a", "inner", "x.doc"});
    EXPECT_EQ(0, engine->FindFatNodeByPath(&attribute));
    EXPECT_EQ(file, engine->m_pCurrentFat);
    EXPECT_EQ(kAttrFile, attribute);

    // The top-level item alone: a path of one element.
    Path({"e: DATA (FAT32)"});
    EXPECT_EQ(0, engine->FindFatNodeByPath(&attribute));
    EXPECT_EQ(volume, engine->m_pCurrentFat);
    EXPECT_EQ(engine->m_pFatHolder, engine->m_pCurrentFatParent);
}

// Names are compared whole and without regard to letter case; among siblings
// that differ only in case the one spelled like the item wins, so neither
// hides the other. Of two equal names the first in the list is found.
TEST_F(TreeLookup, CaseDifferencesAndDuplicateNames) {
    NtfsTreeNode* volume = Add(engine->m_pNtfsHolder, "X: PALIMOR (NTFS)", kAttrFolder);
    NtfsTreeNode* docs = Add(volume, "Docs", kAttrFolder);
    NtfsTreeNode* upper = Add(volume, "DOCS", kAttrFolder);
    NtfsTreeNode* twin1 = Add(volume, "Same", kAttrFolder);
    Add(volume, "Same", kAttrFolder);
    Add(volume, "Doc", kAttrFolder);

    struct Case {
        const char* item;
        NtfsTreeNode* expected;
    } cases[] = {
        {"Docs", docs}, {"DOCS", upper}, {"docs", docs}, {"dOCs", docs}, {"Same", twin1}, {"SAME", twin1},
    };
    for (const Case& c : cases) {
        int32_t attribute = 0;
        Path({"x: palimor (ntfs)", c.item});
        EXPECT_EQ(0, engine->FindNtfsNodeByPath(&attribute)) << c.item;
        EXPECT_EQ(c.expected, engine->m_pCurrentNtfs) << c.item;
    }
    // Whole names only: "Do" is no prefix match of "Doc" or "Docs".
    Path({"X: PALIMOR (NTFS)", "Do"});
    EXPECT_EQ(1, engine->FindNtfsNodeByPath(nullptr));
}

// An element that names nothing ends the lookup: the path names no node, the
// current node stays as it was and nothing is looked for below a node that
// is not on the path (the placeholder item of an unloaded folder is such an
// element).
TEST_F(TreeLookup, AMissingElementMatchesNothing) {
    FatTreeNode* volume = Add(engine->m_pFatHolder, "vol", kAttrFolder);
    FatTreeNode* a = Add(volume, "a", kAttrFolder);
    FatTreeNode* b = Add(volume, "b", kAttrFolder);
    Add(b, "deep", kAttrFolder);

    int32_t attribute = -1;
    struct Case {
        std::vector<std::string> path;
    } cases[] = {
        {{"vol", "a", "?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?"}},
        {{"vol", "zzz", "deep"}},
        {{"other", "b", "deep"}},
        {{"vol", "a", "deep"}},
    };
    for (const Case& c : cases) {
        engine->m_pCurrentFat = a;
        engine->m_pCurrentFatParent = volume;
        Path(c.path);
        EXPECT_EQ(1, engine->FindFatNodeByPath(&attribute)) << c.path.back();
        EXPECT_EQ(0, attribute);
        EXPECT_EQ(a, engine->m_pCurrentFat);
        EXPECT_EQ(volume, engine->m_pCurrentFatParent);
    }
    // No current node at all and a first element without match.
    engine->m_pCurrentFat = nullptr;
    Path({"nothing", "deep"});
    EXPECT_EQ(1, engine->FindFatNodeByPath(&attribute));
    EXPECT_EQ(nullptr, engine->m_pCurrentFat);
    // An empty path names nothing either.
    Path({});
    EXPECT_EQ(1, engine->FindFatNodeByPath(&attribute));
}

TEST_F(TreeLookup, EmptyResults) {
    int32_t attribute = -1;
    Path({"vol"});
    EXPECT_EQ(1, engine->FindFatNodeByPath(&attribute));
    EXPECT_EQ(0, attribute);
    EXPECT_EQ(99, engine->FindNtfsNodeByPath(&attribute));
    EXPECT_EQ(99, engine->FindDeepNodeByPath());
    // A deep holder whose child is all ones holds no result either.
    engine->m_pDeepHolder->pChild = reinterpret_cast<DeepScanNode*>(~uintptr_t(0));
    EXPECT_EQ(99, engine->FindDeepNodeByPath());
    engine->m_pDeepHolder->pChild = nullptr;
}

TEST_F(TreeLookup, DeepFolders) {
    DeepScanNode* root = Add(engine->m_pDeepHolder, "Recovered Files", kAttrFolder);
    Add(root, "recovered_doc_files", kAttrFolder);
    DeepScanNode* jpg = Add(root, "recovered_jpg_files", kAttrFolder);
    Path({"Recovered Files", "RECOVERED_JPG_FILES"});
    EXPECT_EQ(0, engine->FindDeepNodeByPath());
    EXPECT_EQ(jpg, engine->m_pCurrentDeep);
}

// Node names may be longer than the 255 bytes a path element holds. The
// element keeps what the tree cut from the item text, and the lookup cuts the
// node name by the same rule, never inside a double-byte character.
TEST_F(TreeLookup, NamesLongerThanAPathElement) {
    FatTreeNode* volume = Add(engine->m_pFatHolder, "vol", kAttrFolder);
    const std::string latin(259, 'n');
    std::string chinese;
    while (chinese.size() < 250) chinese += "目录";  // two bytes per character
    chinese = std::string(6, 'x') + chinese;  // a character straddles byte 255
    FatTreeNode* a = Add(volume, latin, kAttrFolder);
    FatTreeNode* b = Add(volume, chinese, kAttrFolder);
    Add(volume, std::string(255, 'n'), kAttrFolder);

    ASSERT_EQ(255u, TreePathTextLength(latin.c_str()));
    ASSERT_EQ(254u, TreePathTextLength(chinese.c_str()));
    for (auto [name, node] : {std::pair{latin, a}, std::pair{chinese, b}}) {
        Path({"vol", name.substr(0, TreePathTextLength(name.c_str()))});
        EXPECT_EQ(0, engine->FindFatNodeByPath(nullptr));
        EXPECT_EQ(node, engine->m_pCurrentFat);
    }
}

} // namespace
