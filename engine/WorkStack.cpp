/*
 * Keeps a stack of heap cells linked both ways. Push and Pop move the top pointer, and the bottom
 * cell from NewStackBottom stays under every pushed cell until FreeStack frees the lot.
 */
#include "engine/WorkStack.h"

#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"

namespace {

int Push(NodeStackCell** top, void* node) {
    auto* cell = NewRecord<NodeStackCell>();
    if (!cell) FatalOutOfMemory();
    cell->pItem = node;
    cell->pBelow = *top;
    // The old top gets its new neighbour above, so the pAbove links keep matching the pBelow ones.
    if (*top) (*top)->pAbove = cell;
    *top = cell;
    return 2;
}

template <class Node>
int Pop(NodeStackCell** top, Node** node) {
    NodeStackCell* cell = *top;
    if (StackEmpty(cell)) return 2;
    *node = static_cast<Node*>(cell->pItem);
    *top = cell->pBelow;
    (*top)->pAbove = nullptr;
    FreeRecord(cell);
    return 2;
}

} // namespace

NodeStackCell* NewStackBottom() {
    auto* cell = NewRecord<NodeStackCell>();
    if (!cell) FatalOutOfMemory();
    return cell;
}

void FreeStack(NodeStackCell* top) {
    while (top) {
        NodeStackCell* below = top->pBelow;
        FreeRecord(top);
        top = below;
    }
}

int PushNtfsNode(NodeStackCell** top, NtfsTreeNode* node) { return Push(top, node); }
int PopNtfsNode(NodeStackCell** top, NtfsTreeNode** node) { return Pop(top, node); }
int PushFatNode(NodeStackCell** top, FatTreeNode* node) { return Push(top, node); }
int PopFatNode(NodeStackCell** top, FatTreeNode** node) { return Pop(top, node); }
int PushDeepNode(NodeStackCell** top, DeepScanNode* node) { return Push(top, node); }
int PopDeepNode(NodeStackCell** top, DeepScanNode** node) { return Pop(top, node); }
