// Result trees made by hand in the engine, as a scan leaves them, for the
// main-window tests that show them.
#pragma once
#include <cstring>
#include <type_traits>

#include "engine/FoundTreeItems.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"

namespace appt {

// A deleted node under `parent`, after its last child.
template <class Node>
Node* AddNode(Node* parent, const char* name, int32_t attribute, uint64_t location, uint64_t size) {
    Node* n = NewRecord<Node>();
    std::strncpy(n->szName, name, sizeof n->szName - 1);
    n->nAttribute = attribute;
    n->qwSize = size;
    n->bDeleted = 1;
    n->pParent = parent;
    if constexpr (std::is_same_v<Node, NtfsTreeNode>) {
        n->qwMftRecord = location;
        n->bHasDeletedBelow = 1;
    } else {
        n->qwFirstCluster = location;
    }
    Node** at = &parent->pFirstChild;
    Node* prev = nullptr;
    while (*at) prev = *at, at = &(*at)->pNextSibling;
    n->pPrevSibling = prev;
    *at = n;
    return n;
}

} // namespace appt
