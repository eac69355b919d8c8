// Finding the node behind a clicked tree item. Items carry no pointer to
// their node, so the engine walks its result tree along the item's path of
// names, one level per path element.
//
// At each level the node whose name equals the element exactly is taken;
// when none does, the first whose name equals it ignoring letter case. (Two
// siblings may differ only in case, a deleted FAT entry beside a live one for
// instance; taking the first in either case would hide the second for good.)
// A path whose element has no match names no node: the walk ends there and
// the current node stays as it was, so that nothing is ever looked for below
// a node that is not on the path.
#include <cstring>

#include "common/CompareNoCase.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreePathText.h"
#include "engine/WorkStack.h"

namespace {

constexpr int kFound = 0;
constexpr int kNoMatch = 1;
constexpr int kNoResult = 99;

// The element's text as the lookups compare it.
size_t ElementLength(const TreePathName* e) {
    size_t n = strnlen(e->szName, sizeof e->szName - 1);
    if (e->nCount >= 1 && static_cast<size_t>(e->nCount - 1) < n) n = static_cast<size_t>(e->nCount - 1);
    return n;
}

template <class Node>
Node* MatchAmong(Node* first, const TreePathName* e) {
    const size_t length = ElementLength(e);
    Node* folded = nullptr;
    for (Node* n = first; n; n = NextSiblingOf(n)) {
        // A node name is cut as the tree cut the item text it came from.
        if (TreePathTextLength(n->szName) != length) continue;
        if (std::memcmp(n->szName, e->szName, length) == 0) return n;
        if (!folded && CompareNoCaseN(n->szName, e->szName, length)) folded = n;
    }
    return folded;
}

// The node at the end of the path below `holder`; null when an element has no match.
template <class Node>
Node* WalkPath(Node* holder, const TreePathName* anchor) {
    if (!anchor) return nullptr;
    Node* candidates = FirstChildOf(holder);
    Node* match = nullptr;
    for (const TreePathName* e = anchor->pNext; e; e = e->pNext) {
        match = MatchAmong(candidates, e);
        if (!match) return nullptr;
        candidates = FirstChildOf(match);
    }
    return match;
}

bool EmptyResult(const void* firstChild) {
    return !firstChild || firstChild == reinterpret_cast<const void*>(~uintptr_t(0));
}

} // namespace

int CRecoveryEngine::FindFatNodeByPath(int32_t* attribute) {
    if (attribute) *attribute = 0;
    if (!m_pFatHolder || EmptyResult(m_pFatHolder->pFirstChild)) return kNoMatch;
    FatTreeNode* n = WalkPath(m_pFatHolder, m_pPathAnchor);
    if (!n) return kNoMatch;
    m_pCurrentFat = n;
    m_pCurrentFatParent = n->pParent;
    if (attribute) *attribute = n->nAttribute;
    return kFound;
}

int CRecoveryEngine::FindNtfsNodeByPath(int32_t* attribute) {
    if (attribute) *attribute = 0;
    if (!m_pNtfsHolder || EmptyResult(m_pNtfsHolder->pFirstChild)) return kNoResult;
    NtfsTreeNode* n = WalkPath(m_pNtfsHolder, m_pPathAnchor);
    if (!n) return kNoMatch;
    m_pCurrentNtfs = n;
    m_pCurrentNtfsParent = n->pParent;
    if (attribute) *attribute = n->nAttribute;
    return kFound;
}

int CRecoveryEngine::FindDeepNodeByPath() {
    if (!m_pDeepHolder || EmptyResult(m_pDeepHolder->pChild)) return kNoResult;
    DeepScanNode* n = WalkPath(m_pDeepHolder, m_pPathAnchor);
    if (!n) return kNoMatch;
    m_pCurrentDeep = n;
    return kFound;
}
