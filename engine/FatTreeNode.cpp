/*
 * Helpers for FatTreeNode records: filling the fixed name field, testing a cluster against a
 * folder's line of ancestors, and replacing a holder's whole tree with one new volume node.
 */
#include "engine/FatTreeNode.h"

#include <algorithm>
#include <cstring>

#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/WorkStack.h"

void SetFatNodeName(FatTreeNode* node, const std::string& name) {
    // Zeroing all 260 bytes first keeps the name terminated: a 300-byte name keeps its first 259
    // bytes and byte 259 stays zero.
    std::memset(node->szName, 0, sizeof node->szName);
    std::memcpy(node->szName, name.data(), std::min(name.size(), sizeof node->szName - 1));
}

bool FatClusterOnAncestorLine(const FatTreeNode* folder, uint64_t cluster) {
    for (const FatTreeNode* n = folder; n; n = n->pParent)
        if (n->qwFirstCluster == cluster) return true;
    return false;
}

FatTreeNode* NewFatVolumeNode(FatTreeNode* holder, const std::string& name) {
    WalkBelow(holder, [](FatTreeNode*) {}, [](FatTreeNode* n) { FreeRecord(n); });
    holder->pFirstChild = holder->pNextSibling = nullptr;
    holder->pPrevSibling = holder->pParent = nullptr;
    FatTreeNode* volume = NewRecord<FatTreeNode>();
    if (!volume) FatalOutOfMemory();
    SetFatNodeName(volume, name);
    volume->nAttribute = kAttrFolder;
    volume->pParent = holder;
    holder->pFirstChild = volume;
    return volume;
}
