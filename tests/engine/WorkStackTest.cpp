/*
 * Tests the engine's heap-kept work stack and the tree walk and freeing built on it. Node pointers
 * of the three tree kinds are pushed and popped on a chain of cells that starts at the cell from
 * NewStackBottom and is released with FreeStack. WalkBelow calls its function for every node under
 * the one it is given, but not for that node itself. The FreeFatTree, FreeNtfsTree and
 * FreeDeepTree functions release a whole tree through its holder. Most tests compare
 * LiveRecordCount before and after, so any record from NewRecord that is not given back shows up
 * as a difference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/RecordAlloc.h"
#include "engine/TreeFreeing.h"
#include "engine/WorkStack.h"
#include "tests/common/Traps.h"

namespace {

// Builds nodes with the engine's allocator and links them the way the
// builders do: children in a doubly linked chain, every child's parent set.
template <class Node>
Node* NewNode(const char* name) {
    // Each node is a zeroed record from the engine's allocator, so the tests that check
    // LiveRecordCount also count these nodes.
    Node* n = NewRecord<Node>();
    // The "%s" format copies the name as plain text, and snprintf cuts a longer name to fit szName
    // while still ending it with a terminator.
    std::snprintf(n->szName, sizeof n->szName, "%s", name);
    return n;
}

// Walks to the end of the sibling chain so children keep the order they were added in; prev is
// then the old last child, or null for a first child.
void AddChild(NtfsTreeNode* parent, NtfsTreeNode* child) {
    child->pParent = parent;
    NtfsTreeNode** link = &parent->pFirstChild;
    NtfsTreeNode* prev = nullptr;
    while (*link) {
        prev = *link;
        link = &(*link)->pNextSibling;
    }
    *link = child;
    child->pPrevSibling = prev;
}

std::string Visits(NtfsTreeNode* start) {
    std::string order;
    WalkBelow(start, [&](NtfsTreeNode* n) { order += std::string(n->szName) + " "; });
    return order;
}

} // namespace

// With only the bottom cell there is nothing to pop: the call answers 2, and both out and top keep
// their values.
TEST(WorkStack, PopOnTheBottomCellChangesNothing) {
    NodeStackCell* top = NewStackBottom();
    NodeStackCell* bottom = top;
    NtfsTreeNode marker{};
    NtfsTreeNode* out = &marker;
    EXPECT_EQ(2, PopNtfsNode(&top, &out));
    EXPECT_EQ(&marker, out);
    EXPECT_EQ(bottom, top);
    EXPECT_TRUE(StackEmpty(top));
    FreeStack(top);
}

// A null pointer is a value like any other: StackEmpty looks at the cells, not at what they hold.
TEST(WorkStack, PushedNullIsHeldAndPoppedAsNull) {
    int64_t live = LiveRecordCount();
    NodeStackCell* top = NewStackBottom();
    FatTreeNode a{};
    PushFatNode(&top, &a);
    PushFatNode(&top, nullptr);
    EXPECT_FALSE(StackEmpty(top));
    FatTreeNode* out = &a;
    PopFatNode(&top, &out);
    EXPECT_EQ(nullptr, out);
    // Popping unlinks the cell above the new top.
    EXPECT_EQ(nullptr, top->pAbove);
    PopFatNode(&top, &out);
    EXPECT_EQ(&a, out);
    EXPECT_TRUE(StackEmpty(top));
    FreeStack(top);
    EXPECT_EQ(live, LiveRecordCount());
}

// A sibling chain is visited first to last before any of its children, and
// the children of a chain from its last node backwards.
TEST(WorkStack, WalkOrderAndCoverage) {
    int64_t live = LiveRecordCount();
    auto* holder = NewNode<NtfsTreeNode>("holder");
    auto* root = NewNode<NtfsTreeNode>("root");
    AddChild(holder, root);
    auto* a = NewNode<NtfsTreeNode>("a");
    auto* b = NewNode<NtfsTreeNode>("b");
    auto* c = NewNode<NtfsTreeNode>("c");
    AddChild(root, a);
    AddChild(root, b);
    AddChild(root, c);
    AddChild(a, NewNode<NtfsTreeNode>("a1"));
    AddChild(a, NewNode<NtfsTreeNode>("a2"));
    AddChild(c, NewNode<NtfsTreeNode>("c1"));
    AddChild(a->pFirstChild, NewNode<NtfsTreeNode>("a1x"));

    // Traced: root is the holder's only child; next come root's chain a, b, c; then the children
    // of the chain from its last node, c1 under c and then a1 a2 under a; b has none; a1x under a1
    // comes last.
    EXPECT_EQ("root a b c c1 a1 a2 a1x ", Visits(holder));
    EXPECT_EQ("", Visits(b));                // a node without children
    EXPECT_EQ("c1 ", Visits(c));
    NtfsTreeNode* slot = holder;
    // The tree is freed through the holder's slot, which is then set to null; the record count
    // shows every node, the holder included, went back.
    FreeNtfsTree(&slot);
    EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(live, LiveRecordCount());
}

TEST(WorkStack, HolderWithOnlyItsRootVisitsTheRootAlone) {
    auto* holder = NewNode<DeepScanNode>("holder");
    auto* root = NewNode<DeepScanNode>("Recovered Files");
    holder->pChild = root;
    root->pParent = holder;
    std::vector<DeepScanNode*> seen;
    WalkBelow(holder, [&](DeepScanNode* n) { seen.push_back(n); });
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(root, seen[0]);
    FreeDeepTree(&holder);
}

// The walk keeps its stack on the heap: a chain of a million folders, each
// inside the one before, is walked and freed without touching the thread's
// own stack limit.
TEST(WorkStack, MillionLevelsDeep) {
    int64_t live = LiveRecordCount();
    const int depth = 1000000;
    FatTreeNode* holder = NewRecord<FatTreeNode>();
    FatTreeNode* parent = holder;
    for (int i = 0; i < depth; ++i) {
        FatTreeNode* n = NewRecord<FatTreeNode>();
        n->nAttribute = kAttrFolder;
        // The depth is stored in each node, so inOrder holds only if the walk visits the levels
        // top-down, one after another.
        n->qwFirstCluster = static_cast<uint64_t>(i);
        n->pParent = parent;
        parent->pFirstChild = n;
        parent = n;
    }
    uint64_t visits = 0, expected = 0;
    bool inOrder = true;
    WalkBelow(holder, [&](FatTreeNode* n) {
        inOrder = inOrder && n->qwFirstCluster == expected;
        ++expected;
        ++visits;
    });
    EXPECT_EQ(uint64_t(depth), visits);
    EXPECT_TRUE(inOrder);
    FreeFatTree(&holder);
    EXPECT_EQ(live, LiveRecordCount());
}

TEST(WorkStack, MillionSiblingsWide) {
    int64_t live = LiveRecordCount();
    const int width = 1000000;
    NtfsTreeNode* holder = NewRecord<NtfsTreeNode>();
    NtfsTreeNode* root = NewRecord<NtfsTreeNode>();
    holder->pFirstChild = root;
    root->pParent = holder;
    NtfsTreeNode* prev = nullptr;
    for (int i = 0; i < width; ++i) {
        NtfsTreeNode* n = NewRecord<NtfsTreeNode>();
        n->qwMftRecord = static_cast<uint64_t>(i);
        n->pParent = root;
        n->pPrevSibling = prev;
        if (prev) prev->pNextSibling = n;
        else root->pFirstChild = n;
        prev = n;
    }
    uint64_t visits = 0, sum = 0;
    WalkBelow(holder, [&](NtfsTreeNode* n) {
        ++visits;
        sum += n->qwMftRecord;
    });
    // The root is visited as well as its million children, hence width + 1; the sum 0 + 1 + … +
    // 999,999 is 999,999,000,000 / 2.
    EXPECT_EQ(uint64_t(width) + 1, visits);
    EXPECT_EQ(uint64_t(width) * (width - 1) / 2, sum);
    FreeNtfsTree(&holder);
    EXPECT_EQ(live, LiveRecordCount());
}

// A work-stack cell that cannot be had ends the process through the
// engines' out-of-memory exit.
TEST(WorkStack, CellAllocationFailureEndsTheProcessWithTheBox) {
    tst::BoxRecorder boxes;
    NodeStackCell* top = NewStackBottom();
    // Only the next record allocation fails, and that is the new cell for the push; ExitCodeOf
    // catches the exit, and the failing allocations are switched off again before the stack is
    // freed.
    FailNextRecordAllocations(1);
    EXPECT_EQ(0, tst::ExitCodeOf([&] { PushDeepNode(&top, nullptr); }));
    FailNextRecordAllocations(0);
    FreeStack(top);
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Can not get more memory,programe will exit!", shown[0].text);
    EXPECT_EQ("Error!", shown[0].caption);
    EXPECT_EQ(0x10u, shown[0].type);
}
