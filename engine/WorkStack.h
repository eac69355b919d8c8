// The work stack with which every walk over a result tree avoids recursion:
// cells on the heap, one per pushed node, so the depth of a folder tree never
// meets the limit of a thread's own stack.
//
// A stack is a pointer to its top cell. It starts as one bottom cell with all
// fields null (NewStackBottom) and is empty when its top cell has no cell
// below.
#pragma once
#include "engine/DeepScanNode.h"
#include "engine/FatTreeNode.h"
#include "engine/NtfsTreeNode.h"

struct NodeStackCell {
    void* pItem;             // the node held, possibly null
    NodeStackCell* pAbove;   // the cell pushed after this one; null for the top
    NodeStackCell* pBelow;   // the cell pushed before it
};

// The bottom cell; a failed allocation ends the process (FatalOutOfMemory).
NodeStackCell* NewStackBottom();
// Frees the cell that `top` points to and every cell below it.
void FreeStack(NodeStackCell* top);
inline bool StackEmpty(const NodeStackCell* top) { return !top || !top->pBelow; }

// Push: a new cell holding the node (null too) becomes the top; returns 2.
// A failed allocation ends the process through FatalOutOfMemory.
// Pop: on an empty stack nothing happens and *node is left as it was;
// otherwise the top's node goes to *node, the cell is freed and the one
// below becomes the top. Returns 2.
int PushNtfsNode(NodeStackCell** top, NtfsTreeNode* node);
int PopNtfsNode(NodeStackCell** top, NtfsTreeNode** node);
int PushFatNode(NodeStackCell** top, FatTreeNode* node);
int PopFatNode(NodeStackCell** top, FatTreeNode** node);
int PushDeepNode(NodeStackCell** top, DeepScanNode* node);
int PopDeepNode(NodeStackCell** top, DeepScanNode** node);

// The links the walk follows, for the three node types.
inline NtfsTreeNode* FirstChildOf(NtfsTreeNode* n) { return n->pFirstChild; }
inline NtfsTreeNode* NextSiblingOf(NtfsTreeNode* n) { return n->pNextSibling; }
inline FatTreeNode* FirstChildOf(FatTreeNode* n) { return n->pFirstChild; }
inline FatTreeNode* NextSiblingOf(FatTreeNode* n) { return n->pNextSibling; }
inline DeepScanNode* FirstChildOf(DeepScanNode* n) { return n->pChild; }
inline DeepScanNode* NextSiblingOf(DeepScanNode* n) { return n->pNext; }
inline const NtfsTreeNode* FirstChildOf(const NtfsTreeNode* n) { return n->pFirstChild; }
inline const NtfsTreeNode* NextSiblingOf(const NtfsTreeNode* n) { return n->pNextSibling; }
inline const FatTreeNode* FirstChildOf(const FatTreeNode* n) { return n->pFirstChild; }
inline const FatTreeNode* NextSiblingOf(const FatTreeNode* n) { return n->pNextSibling; }
inline const DeepScanNode* FirstChildOf(const DeepScanNode* n) { return n->pChild; }
inline const DeepScanNode* NextSiblingOf(const DeepScanNode* n) { return n->pNext; }
inline int PushNode(NodeStackCell** top, NtfsTreeNode* n) { return PushNtfsNode(top, n); }
inline int PopNode(NodeStackCell** top, NtfsTreeNode** n) { return PopNtfsNode(top, n); }
inline int PushNode(NodeStackCell** top, FatTreeNode* n) { return PushFatNode(top, n); }
inline int PopNode(NodeStackCell** top, FatTreeNode** n) { return PopFatNode(top, n); }
inline int PushNode(NodeStackCell** top, DeepScanNode* n) { return PushDeepNode(top, n); }
inline int PopNode(NodeStackCell** top, DeepScanNode** n) { return PopDeepNode(top, n); }

// Visits every node below `start` exactly once (not `start` itself): a
// sibling chain from first to last before any of its children, and the
// children of a chain starting from its last node. `visit(n)` sees each
// node; `release(m)` is called once per node after its first child has been
// taken, so a freeing walk may free m there (nothing touches m afterwards).
template <class Node, class Visit, class Release>
void WalkBelow(Node* start, Visit visit, Release release) {
    if (!start) return;
    NodeStackCell* top = NewStackBottom();
    Node* first = FirstChildOf(start);
    if (first) {
        PushNode(&top, first);
        while (!StackEmpty(top)) {
            while (top->pItem) {
                Node* n = static_cast<Node*>(top->pItem);
                visit(n);
                PushNode(&top, NextSiblingOf(n));
            }
            Node* m = nullptr;
            PopNode(&top, &m);  // the null that ended the chain
            if (StackEmpty(top)) break;
            PopNode(&top, &m);
            PushNode(&top, FirstChildOf(m));
            release(m);
        }
    }
    FreeStack(top);
}

template <class Node, class Visit>
void WalkBelow(Node* start, Visit visit) {
    WalkBelow(start, visit, [](Node*) {});
}
