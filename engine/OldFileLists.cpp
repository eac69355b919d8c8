// The older fillers of a file list and a folder tree from the current NTFS
// and FAT nodes. No path of the program calls them; the main window's list
// fillers and the engine's tree fills took their place.
#include <cstdio>
#include <string>

#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "platform/framework/Afx.h"

namespace {

// "y-m-d h:m:s" from six time values.
std::string OldTimeText(const int32_t* t) {
    char text[80];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t[0], t[1], t[2], t[3], t[4], t[5]);
    return text;
}

// Appends a row at the end: column 0 the name, 1 the size text, 2 the extension, 3 the key (MFT
// record or first cluster), 4 and 5 the first and second group of six time values. Returns the row
// index.
template <class Node>
int AddOldRow(CListCtrl* list, const Node* node, const std::string& size, const std::string& key) {
    const int row = list->InsertItem(list->GetItemCount(), node->szName);
    list->SetItemText(row, 1, size.c_str());
    list->SetItemText(row, 2, node->szExt);
    list->SetItemText(row, 3, key.c_str());
    list->SetItemText(row, 4, OldTimeText(node->anTimes).c_str());
    list->SetItemText(row, 5, OldTimeText(node->anTimes + 6).c_str());
    return row;
}

} // namespace

// Clears the list first; with no current folder, or on "Lost Files", the list stays empty and 2 is
// returned. Only live files whose parent record equals the folder's record are listed, with the
// checkbox set from bChecked.
int CRecoveryEngine::FillOldNtfsFileList(CListCtrl* list) {
    if (!list) return 0;
    list->DeleteAllItems();
    const NtfsTreeNode* folder = m_pCurrentNtfs;
    if (!folder || folder->nAttribute == kAttrLostFiles) return 2;
    for (const NtfsTreeNode* c = folder->pFirstChild; c; c = c->pNextSibling) {
        if (c->qwParentRecord != folder->qwMftRecord || c->nAttribute != kAttrFile || c->bDeleted) continue;
        char size[32], record[32];
        std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(c->qwSize));
        std::snprintf(record, sizeof record, "%llu", static_cast<unsigned long long>(c->qwMftRecord));
        list->SetCheck(AddOldRow(list, c, size, record), c->bChecked != 0);
    }
    return 2;
}

int CRecoveryEngine::FillOldFatFileList(CListCtrl* list) {
    if (!list) return 0;
    list->DeleteAllItems();
    if (!m_pCurrentFat) return 2;
    for (const FatTreeNode* c = m_pCurrentFat->pFirstChild; c; c = c->pNextSibling) {
        if (c->bDeleted || c->nAttribute == kAttrFolder) continue;
        // `size` starts zeroed because FormatSizeText copies the text without a terminator.
        char size[64] = {}, cluster[32];
        FormatSizeText(static_cast<double>(c->qwSize), size);
        std::snprintf(cluster, sizeof cluster, "%llu", static_cast<unsigned long long>(c->qwFirstCluster));
        AddOldRow(list, c, size, cluster);
    }
    return 2;
}

// One root item for the volume, expanded at the end. Each top-level folder whose directory data is
// not lost gets an item, deleted ones flagged, with a placeholder item under it.
int CRecoveryEngine::FillOldFatFolderTree(CTreeCtrl* tree) {
    if (!tree) return 0;
    tree->DeleteAllItems();
    const FatTreeNode* volume = m_pFatHolder ? m_pFatHolder->pFirstChild : nullptr;
    if (!volume) return 2;
    _TREEITEM* root = InsertFolderItem(*tree, nullptr, volume->szName, false);
    for (const FatTreeNode* c = volume->pFirstChild; c; c = c->pNextSibling) {
        if (c->nAttribute != kAttrFolder || c->bDirDataLost) continue;
        InsertPlaceholder(*tree, InsertFolderItem(*tree, root, c->szName, c->bDeleted != 0));
    }
    tree->Expand(root, TVE_EXPAND);
    tree->Invalidate();
    return 2;
}
