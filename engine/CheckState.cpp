// What the user ticks in the found-files tree: the nodes' checked flags, the
// number and total size of the checked files (g_qwSelectedCount and the
// caller's byte total), and the check images of the clicked item, the items
// below it and the items above it.
//
// A file node that is the current node (an NTFS deleted file shown at the
// volume root, or any node found under a folder item's name) is ticked like
// a folder without children: its own flag and the counters move together,
// so that what the tree shows ticked is what the recovery writes and what
// the selected size counts.
#include "common/Globals.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"
#include "platform/framework/Afx.h"

namespace {

// How the three node kinds differ for the walkers.
bool IsFolder(const FatTreeNode* n) { return n->nAttribute == kAttrFolder; }
bool IsFolder(const NtfsTreeNode* n) { return n->nAttribute == kAttrFolder || n->nAttribute == kAttrLostFiles; }
bool IsFolder(const DeepScanNode* n) { return n->nAttribute == kAttrFolder || n->nAttribute == kAttrLostFiles; }
uint64_t SizeOf(const FatTreeNode* n) { return n->qwSize; }
uint64_t SizeOf(const NtfsTreeNode* n) { return n->qwSize; }
uint64_t SizeOf(const DeepScanNode* n) { return n->dwLength; }
FatTreeNode* ParentOf(FatTreeNode* n) { return n->pParent; }
NtfsTreeNode* ParentOf(NtfsTreeNode* n) { return n->pParent; }
DeepScanNode* ParentOf(DeepScanNode* n) { return n->pParent; }
const FatTreeNode* PrevOf(const FatTreeNode* n) { return n->pPrevSibling; }
const NtfsTreeNode* PrevOf(const NtfsTreeNode* n) { return n->pPrevSibling; }
const DeepScanNode* PrevOf(const DeepScanNode* n) { return n->pPrev; }

// One file whose checked flag changes. The count never goes below 0, and
// the byte total is 0 whenever the count is.
void CountFile(bool tick, uint64_t size, uint64_t* bytes) {
    if (tick) ++g_qwSelectedCount;
    else if (g_qwSelectedCount > 0) --g_qwSelectedCount;
    if (!bytes) return;
    if (g_qwSelectedCount == 0) *bytes = 0;
    else if (tick) *bytes += size;
    else if (*bytes >= size) *bytes -= size;
}

template <class Node>
void MarkNode(Node* n, uint8_t check, uint64_t* bytes) {
    if (n->bChecked == check) return;
    if (!IsFolder(n)) CountFile(check != 0, SizeOf(n), bytes);
    n->bChecked = check;
}

// True unless a node in the previous-sibling chain of the first child is
// checked. A first child has no previous sibling, so in every tree the
// program builds the answer is true.
template <class Node>
bool SiblingsChecked(const Node* node) {
    if (!node) return true;
    const Node* c = FirstChildOf(node);
    if (!c) return true;
    for (const Node* p = PrevOf(c); p; p = PrevOf(p))
        if (p->bChecked) return false;
    return true;
}

// Some sibling of n, before or after it, has a flag other than `check`.
template <class Node>
bool Mixed(const Node* n, uint8_t check) {
    for (const Node* p = PrevOf(n); p; p = PrevOf(p))
        if (p->bChecked != check) return true;
    for (const Node* p = NextSiblingOf(n); p; p = NextSiblingOf(p))
        if (p->bChecked != check) return true;
    return false;
}

template <class Node>
int CheckNode(Node* current, uint8_t check, uint64_t* bytes, CTreeCtrl* tree, HTREEITEM item) {
    if (!current) return 0;
    check = check ? 1 : 0;
    // The node and its whole subtree.
    MarkNode(current, check, bytes);
    if (IsFolder(current)) WalkBelow(current, [&](Node* n) { MarkNode(n, check, bytes); });
    // Its ancestors: ticked with it; unticking clears them (the sibling test
    // above leaves no ancestor checked).
    for (Node* n = current; n; n = ParentOf(n)) n->bChecked = check ? 1 : (SiblingsChecked(n) ? 0 : 1);
    if (!tree || !item) return 2;

    const int value = check ? kCheckChecked : kCheckUnchecked;
    SetCheckImage(*tree, item, value);
    SetDescendantsCheckImage(*tree, item, value);
    // Each item above shows the new state while every sibling at the level
    // below it agrees; from the first level that is mixed upward, partly checked.
    HTREEITEM t = tree->GetParentItem(item);
    int shown = kCheckUnchecked;
    for (Node* n = current; n && t; n = ParentOf(n)) {
        if (shown != kCheckPartly) shown = Mixed(n, check) ? kCheckPartly : value;
        SetCheckImage(*tree, t, shown);
        t = tree->GetParentItem(t);
    }
    return 2;
}

template <class Node>
bool AnyFileChild(const Node* parent) {
    if (!parent) return false;
    for (const Node* c = FirstChildOf(parent); c; c = NextSiblingOf(c))
        if (c->nAttribute == kAttrFile && c->bChecked) return true;
    return false;
}

template <class Node>
int CountSelection(Node* current, int32_t* state) {
    uint64_t on = 0, off = 0;
    WalkBelow(current, [&](Node* n) { (n->bChecked ? on : off) += 1; });
    if (state) *state = (on && off) ? kCheckPartly : (on ? kCheckChecked : kCheckUnchecked);
    return 0;
}

} // namespace

int CRecoveryEngine::CheckFatNode(uint8_t check, uint64_t* selectedBytes, CTreeCtrl* tree, HTREEITEM item) {
    return CheckNode(m_pCurrentFat, check, selectedBytes, tree, item);
}

int CRecoveryEngine::CheckNtfsNode(uint8_t check, uint64_t* selectedBytes, CTreeCtrl* tree, HTREEITEM item) {
    return CheckNode(m_pCurrentNtfs, check, selectedBytes, tree, item);
}

int CRecoveryEngine::CheckDeepNode(uint8_t check, uint64_t* selectedBytes, CTreeCtrl* tree, HTREEITEM item) {
    return CheckNode(m_pCurrentDeep, check, selectedBytes, tree, item);
}

uint8_t CRecoveryEngine::IsCurrentFatNodeChecked() const { return m_pCurrentFat ? m_pCurrentFat->bChecked : 0; }
uint8_t CRecoveryEngine::IsCurrentNtfsNodeChecked() const { return m_pCurrentNtfs ? m_pCurrentNtfs->bChecked : 0; }
uint8_t CRecoveryEngine::IsCurrentDeepNodeChecked() const { return m_pCurrentDeep ? m_pCurrentDeep->bChecked : 0; }

bool CRecoveryEngine::AreFatSiblingsChecked(const FatTreeNode* node) const { return SiblingsChecked(node); }
bool CRecoveryEngine::AreNtfsSiblingsChecked(const NtfsTreeNode* node) const { return SiblingsChecked(node); }
bool CRecoveryEngine::AreDeepSiblingsChecked(const DeepScanNode* node) const { return SiblingsChecked(node); }

bool CRecoveryEngine::AnyFatFileChecked() const { return AnyFileChild(m_pCurrentFatParent); }
bool CRecoveryEngine::AnyNtfsFileChecked() const { return AnyFileChild(m_pCurrentNtfsParent); }

int CRecoveryEngine::CountFatSelection(int32_t* state) const { return CountSelection(m_pCurrentFat, state); }
int CRecoveryEngine::CountNtfsSelection(int32_t* state) const { return CountSelection(m_pCurrentNtfs, state); }
