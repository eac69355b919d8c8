// Filling the found-files tree after a scan: the root item and the first
// level of folders, each folder with its placeholder child. Deeper levels
// come in one folder at a time when the user opens them, however large the
// result.
#include <memory>

#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "platform/framework/Afx.h"

namespace {

template <class Node>
bool NoRoot(const Node* root) {
    return !root || root == reinterpret_cast<const Node*>(~uintptr_t(0));
}

// Which children of the volume node get folder items.
enum class NtfsRule { QuickScan, LostPartition };

bool FatFolderShown(const FatTreeNode* n) { return n->nAttribute == kAttrFolder && !n->bDirDataLost; }

bool NtfsFolderShown(const NtfsTreeNode* n, NtfsRule rule) {
    if (n->nAttribute != kAttrFolder && n->nAttribute != kAttrLostFiles) return false;
    if (n->bIndexLost) return false;
    return rule == NtfsRule::LostPartition || n->bHasDeletedBelow;
}

void AddFolder(CTreeCtrl& tree, HTREEITEM parent, const char* name, bool deleted) {
    HTREEITEM item = InsertFolderItem(tree, parent, name, deleted);
    if (item) InsertPlaceholder(tree, item);
}

int FillFat(CTreeCtrl* tree, FatTreeNode* holder) {
    if (!tree) return 2;
    tree->DeleteAllItems();
    FatTreeNode* root = holder ? holder->pFirstChild : nullptr;
    if (!NoRoot(root)) {
        HTREEITEM top = InsertFolderItem(*tree, nullptr, root->szName, false);
        for (FatTreeNode* c = root->pFirstChild; c; c = c->pNextSibling)
            if (FatFolderShown(c)) AddFolder(*tree, top, c->szName, c->bDeleted == 1);
        tree->Expand(top, TVE_EXPAND);
    }
    tree->Invalidate();
    return 2;
}

int FillNtfs(CTreeCtrl* tree, NtfsTreeNode* holder, NtfsRule rule) {
    if (!tree) return 2;
    tree->DeleteAllItems();
    NtfsTreeNode* root = holder ? holder->pFirstChild : nullptr;
    if (NoRoot(root)) return 2;
    HTREEITEM top = InsertFolderItem(*tree, nullptr, root->szName, false);
    for (NtfsTreeNode* c = root->pFirstChild; c; c = c->pNextSibling)
        if (NtfsFolderShown(c, rule)) AddFolder(*tree, top, c->szName, c->bDeleted == 1);
    // Deleted files right under the volume have no folder to be listed in.
    for (NtfsTreeNode* c = root->pFirstChild; c; c = c->pNextSibling)
        if (c->nAttribute == kAttrFile && c->bDeleted == 1)
            tree->InsertItem(c->szName, kImageRootDeletedFile, kImageRootDeletedFile, top, TVI_LAST);
    tree->Expand(top, TVE_EXPAND);
    return 2;
}

} // namespace

int CRecoveryEngine::FillFatTree(CTreeCtrl* tree) {
    // A new result: no folder of it has been read yet.
    m_pFolderLoader.reset();
    m_pFolderLoaderTree = nullptr;
    return FillFat(tree, m_pFatHolder);
}

int CRecoveryEngine::FillLostFatTree(CTreeCtrl* tree) {
    m_pFolderLoader.reset();
    m_pFolderLoaderTree = nullptr;
    return FillFat(tree, m_pFatHolder);
}

int CRecoveryEngine::FillNtfsTree(CTreeCtrl* tree) { return FillNtfs(tree, m_pNtfsHolder, NtfsRule::QuickScan); }

int CRecoveryEngine::FillLostNtfsTree(CTreeCtrl* tree) {
    return FillNtfs(tree, m_pNtfsHolder, NtfsRule::LostPartition);
}

int CRecoveryEngine::FillDeepScanTree(CTreeCtrl* tree) {
    if (!tree) return 2;
    tree->DeleteAllItems();
    DeepScanNode* root = m_pDeepHolder ? m_pDeepHolder->pChild : nullptr;
    if (NoRoot(root)) return 2;
    HTREEITEM top = InsertFolderItem(*tree, nullptr, root->szName, false);
    // Carved files are listed, never tree items; a type folder without files is left out.
    for (DeepScanNode* c = root->pChild; c; c = c->pNext)
        if (c->pChild) AddFolder(*tree, top, c->szName, false);
    tree->Expand(top, TVE_EXPAND);
    return 2;
}
