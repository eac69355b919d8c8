// The carved-file result tree: names, the folder limit of 501 files, the
// order of folders and files, and the number ranges appended at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carver/DeepScanTree.h"
#include "engine/NodeAttributes.h"
#include "engine/RecordAlloc.h"
#include "engine/TreeFreeing.h"

namespace {

class DeepTree : public ::testing::Test {
protected:
    void SetUp() override {
        holder = NewRecord<DeepScanNode>();
        holder->nAttribute = kAttrFolder;
        root = MakeDeepRootFolder();
        root->pParent = holder;
        holder->pChild = root;
    }
    void TearDown() override { FreeDeepTree(&holder); }

    void Carve(DeepFileType type, int count, int firstNumber = 0) {
        for (int n = firstNumber; n < firstNumber + count; ++n)
            AddDeepFoundFile(root, type, uint64_t(n) * 4096, 2048, n, DeepType(type)->ext,
                             DeepFileName(type, n).c_str());
    }

    static std::vector<DeepScanNode*> Children(DeepScanNode* parent) {
        std::vector<DeepScanNode*> out;
        for (DeepScanNode* c = parent->pChild; c; c = c->pNext) out.push_back(c);
        return out;
    }

    // Every child points back at its parent and its previous sibling.
    static void ExpectLinked(DeepScanNode* parent) {
        DeepScanNode* prev = nullptr;
        for (DeepScanNode* c = parent->pChild; c; c = c->pNext) {
            EXPECT_EQ(parent, c->pParent);
            EXPECT_EQ(prev, c->pPrev);
            prev = c;
        }
    }

    DeepScanNode* holder = nullptr;
    DeepScanNode* root = nullptr;
};

TEST_F(DeepTree, NamesOfFoldersAndFiles) {
    EXPECT_STREQ("Recovered Files", root->szName);
    EXPECT_EQ(kAttrFolder, root->nAttribute);
    EXPECT_EQ("recovered_doc_files", DeepTypeFolderName(kDeepDoc));
    EXPECT_EQ("recovered_3gp4_files", DeepTypeFolderName(kDeep3gp4));
    EXPECT_EQ("recovered_maya_files", DeepTypeFolderName(kDeepMaya));
    EXPECT_EQ("recovered_doc_file(0).doc", DeepFileName(kDeepDoc, 0));
    EXPECT_EQ("recovered_maya_file(0).mb", DeepFileName(kDeepMaya, 0));
    EXPECT_EQ("recovered_pptx_file(1234).pptx", DeepFileName(kDeepPptx, 1234));

    DeepScanNode* folder = MakeDeepTypeFolder(kDeep3gp4);
    EXPECT_STREQ("recovered_3gp4_files", folder->szName);
    EXPECT_EQ(kAttrFolder, folder->nAttribute);
    EXPECT_EQ(uint32_t(kDeep3gp4), folder->dwType);
    FreeRecord(folder);
    // A code outside 1 to 41 makes a folder without a name.
    DeepScanNode* nameless = MakeDeepTypeFolder(44);
    EXPECT_STREQ("", nameless->szName);
    EXPECT_EQ(44u, nameless->dwType);
    FreeRecord(nameless);
}

TEST_F(DeepTree, CarvedFileNodeKeepsWhereTheFileLies) {
    Carve(kDeepMaya, 1);
    DeepScanNode* file = root->pChild->pChild;
    ASSERT_TRUE(file);
    EXPECT_EQ(kAttrFile, file->nAttribute);
    EXPECT_STREQ("recovered_maya_file(0).mb", file->szName);
    EXPECT_STREQ("maya", file->szExt);
    EXPECT_EQ(uint32_t(kDeepMaya), file->dwType);
    EXPECT_EQ(0u, file->qwStartOffset);
    EXPECT_EQ(2048u, file->dwLength);
    EXPECT_EQ(0, file->bChecked);

    // Only the low 32 bits of a length are kept; extension and name are cut.
    DeepScanNode* n = MakeDeepFoundFileNode(kDeepZip, 0x123456789ull, 0x100000005ull, 7, "abcdefgh",
                                            std::string(400, 'x').c_str());
    EXPECT_EQ(0x123456789ull, n->qwStartOffset);
    EXPECT_EQ(5u, n->dwLength);
    EXPECT_EQ(7, n->nNumber);
    EXPECT_STREQ("abcde", n->szExt);
    EXPECT_EQ(255u, std::string(n->szName).size());
    FreeRecord(n);
}

// The 501st doc file still goes into the first folder; the 502nd opens a
// second folder at the head of the root's list. Files enter at the head of
// their folder.
TEST_F(DeepTree, AFolderTakes501Files) {
    DeepScanNode* first = MakeDeepTypeFolder(kDeepDoc);
    first->pParent = root;
    root->pChild = first;
    Carve(kDeepDoc, 501);
    ASSERT_EQ(1u, Children(root).size());
    EXPECT_EQ(501u, first->dwFileCount);
    EXPECT_EQ(500, first->pChild->nNumber);

    Carve(kDeepDoc, 1, 501);
    auto folders = Children(root);
    ASSERT_EQ(2u, folders.size());
    EXPECT_EQ(first, folders[1]);
    EXPECT_EQ(1u, folders[0]->dwFileCount);
    EXPECT_EQ(501, folders[0]->pChild->nNumber);
    EXPECT_STREQ("recovered_doc_files", folders[0]->szName);
    ExpectLinked(root);
    ExpectLinked(folders[0]);
    ExpectLinked(first);
}

// 1,503 pictures fill three folders, newest folder first; the 1,504th opens
// a fourth. After the scan each folder's name carries its number range.
TEST_F(DeepTree, ThreeFullFoldersAndTheirRanges) {
    Carve(kDeepJpg, 1503);
    auto folders = Children(root);
    ASSERT_EQ(3u, folders.size());
    for (DeepScanNode* f : folders) {
        EXPECT_EQ(501u, f->dwFileCount);
        EXPECT_EQ(501u, Children(f).size());
        ExpectLinked(f);
        AppendDeepFolderRange(f);
    }
    EXPECT_STREQ("recovered_jpg_files(1002-1502)", folders[0]->szName);
    EXPECT_STREQ("recovered_jpg_files(501-1001)", folders[1]->szName);
    EXPECT_STREQ("recovered_jpg_files(0-500)", folders[2]->szName);
    // Newest file first within a folder.
    EXPECT_EQ(1502, folders[0]->pChild->nNumber);

    Carve(kDeepJpg, 1, 1503);
    EXPECT_EQ(4u, Children(root).size());
}

TEST_F(DeepTree, TypesShareNoFolder) {
    Carve(kDeepJpg, 2);
    Carve(kDeepPng, 1);
    Carve(kDeepJpg, 1, 2);
    auto folders = Children(root);
    ASSERT_EQ(2u, folders.size());
    EXPECT_STREQ("recovered_png_files", folders[0]->szName);
    EXPECT_EQ(3u, folders[1]->dwFileCount);
}

TEST_F(DeepTree, EmptyFolderKeepsItsName) {
    DeepScanNode* f = MakeDeepTypeFolder(kDeepGif);
    AppendDeepFolderRange(f);
    EXPECT_STREQ("recovered_gif_files", f->szName);
    FreeRecord(f);
}

// A node that cannot be allocated files nothing: the tree stays as it was
// and the scan can end keeping it.
TEST_F(DeepTree, AFailedAllocationLeavesTheTreeAsItWas) {
    Carve(kDeepJpg, 1);
    const int64_t live = LiveRecordCount();
    for (DeepFileType type : {kDeepJpg, kDeepPng}) {  // an existing folder, and one still to make
        FailNextRecordAllocations(1);
        EXPECT_EQ(0, AddDeepFoundFile(root, type, 8192, 2048, 1, DeepType(type)->ext, "x"));
        FailNextRecordAllocations(0);
        EXPECT_EQ(live, LiveRecordCount());
        ASSERT_EQ(1u, Children(root).size());
        EXPECT_EQ(1u, Children(root)[0]->dwFileCount);
    }
    ExpectLinked(root);
}

} // namespace
