/*
 * Checks that the tree-freeing helpers give back every record they are handed: an MFT slot table
 * with chained entries, deep-scan trees, and path and extent lists. Each test reads
 * LiveRecordCount before building with NewRecord and expects the same count after freeing, so any
 * record left behind shows up as a difference. The free functions take the address of the pointer,
 * and the tests check that it is left null.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/MftTable.h"
#include "engine/RecordAlloc.h"
#include "engine/TreeFreeing.h"

namespace {

// Pushes a new entry at the head of the chain in slot parent and links the old head back to it;
// parent must be below the table's slot count.
void FileEntry(MftEntry** table, uint64_t parent, uint64_t record) {
    MftEntry* e = NewRecord<MftEntry>();
    e->qwRecord = record;
    e->qwParentRecord = parent;
    e->pNextInSlot = table[parent];
    if (table[parent]) table[parent]->pPrevInSlot = e;
    table[parent] = e;
}

} // namespace

TEST(FreeMftTable, FreesEveryChainAndTheTable) {
    int64_t live = LiveRecordCount();
    MftEntry** table = AllocateMftTable(64);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(64u, MftTableSlotCount(table));
    // Multiples of 3 go to slot 5 and the rest to slot r/2, so 16 and 17 share slot 8, and several
    // slots hold chains of more than one entry.
    for (uint64_t r = 16; r < 64; ++r) FileEntry(table, r % 3 == 0 ? 5 : r / 2, r);
    FileEntry(table, 63, 1);  // the last slot too
    EXPECT_EQ(0, FreeMftTable(&table));
    EXPECT_EQ(nullptr, table);
    EXPECT_EQ(live, LiveRecordCount());
}

// An empty table is still a block of its own and is freed like any other.
TEST(FreeMftTable, EmptyAndNullTables) {
    int64_t live = LiveRecordCount();
    MftEntry** table = AllocateMftTable(0);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(0, FreeMftTable(&table));
    EXPECT_EQ(nullptr, table);
    // Freeing again through the now-null pointer, or with no pointer at all, must return 0 without
    // touching any record.
    EXPECT_EQ(0, FreeMftTable(&table));
    EXPECT_EQ(0, FreeMftTable(nullptr));
    EXPECT_EQ(live, LiveRecordCount());
}

// Either count, times a pointer's size, is beyond what a 64-bit size can hold, so the allocation
// is refused rather than made short.
TEST(AllocateMftTable, ACountBeyondTheAddressSpaceIsRefused) {
    EXPECT_EQ(nullptr, AllocateMftTable(~uint64_t(0)));
    EXPECT_EQ(nullptr, AllocateMftTable(uint64_t(1) << 62));
}

TEST(FreeTrees, EmptySlotsAreSkipped) {
    NtfsTreeNode* n = nullptr;
    FatTreeNode* f = nullptr;
    DeepScanNode* d = nullptr;
    EXPECT_EQ(0, FreeNtfsTree(&n));
    EXPECT_EQ(0, FreeFatTree(&f));
    EXPECT_EQ(0, FreeDeepTree(&d));
    // An all-ones pointer counts as an empty slot, like null, and is still reset to null.
    DeepScanNode* allOnes = reinterpret_cast<DeepScanNode*>(~uintptr_t(0));
    EXPECT_EQ(0, FreeDeepTree(&allOnes));
    EXPECT_EQ(nullptr, allOnes);
}

TEST(FreeTrees, DeepTreeOfRootFoldersAndFiles) {
    int64_t live = LiveRecordCount();
    DeepScanNode* holder = NewRecord<DeepScanNode>();
    DeepScanNode* root = NewRecord<DeepScanNode>();
    holder->pChild = root;
    root->pParent = holder;
    for (int t = 0; t < 3; ++t) {
        DeepScanNode* folder = NewRecord<DeepScanNode>();
        folder->pNext = root->pChild;
        if (root->pChild) root->pChild->pPrev = folder;
        root->pChild = folder;
        folder->pParent = root;
        for (int i = 0; i < 501; ++i) {
            DeepScanNode* file = NewRecord<DeepScanNode>();
            file->pNext = folder->pChild;
            if (folder->pChild) folder->pChild->pPrev = file;
            folder->pChild = file;
            file->pParent = folder;
        }
    }
    // Only holder is passed, so the free must reach root, 3 folders and 1503 files through the
    // child and next links: 1508 records in all.
    FreeDeepTree(&holder);
    EXPECT_EQ(nullptr, holder);
    EXPECT_EQ(live, LiveRecordCount());
}

TEST(PathAndExtentLists, EmptyDownToTheAnchorThenFreeIt) {
    int64_t live = LiveRecordCount();
    TreePathName* anchor = NewRecord<TreePathName>();
    TreePathName* last = anchor;
    for (int i = 0; i < 4; ++i) {
        TreePathName* e = NewRecord<TreePathName>();
        e->pPrev = last;
        last->pNext = e;
        last = e;
    }
    MftExtent* head = NewRecord<MftExtent>();
    for (int i = 0; i < 3; ++i) {
        MftExtent* x = NewRecord<MftExtent>();
        x->pNextExtent = head->pNextExtent;
        if (head->pNextExtent) head->pNextExtent->pPrevExtent = x;
        head->pNextExtent = x;
        x->pPrevExtent = head;
    }
    // Emptying frees only the entries after anchor and head, so those two stay live until
    // FreePathList and FreeExtentList release them.
    EmptyPathList(anchor);
    EmptyExtentList(head);
    EXPECT_EQ(nullptr, anchor->pNext);
    EXPECT_EQ(nullptr, head->pNextExtent);
    EXPECT_EQ(live + 2, LiveRecordCount());
    FreePathList(anchor);
    FreeExtentList(head);
    EXPECT_EQ(live, LiveRecordCount());
}
