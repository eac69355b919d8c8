// The found-files tree (control 1004 of the main window): the folders of the
// current result with three-state check boxes. Folder levels are loaded when
// the user first clicks a folder; a click on a check box goes to the engine's
// check walker, which keeps the nodes, the selected counters and the check
// images in step; every handled click asks the main window's timer to refill
// the file list (g_bListRefresh, g_nListRefreshKind).
//
// The control keeps nothing about the files itself: an item holds its text
// and images only, and the engine finds the node behind the clicked item
// from the path of item texts that BuildItemPath hangs on its anchor.
#pragma once
#include <cstdint>

#include "platform/framework/Afx.h"

struct FatTreeNode;

class CMutiTreeCtrl : public CTreeCtrl {
public:
    CMutiTreeCtrl() = default;
    ~CMutiTreeCtrl() override = default;

    // Sets the bits of `state` that `mask` selects; the last two are unused.
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask, int, int);
    using CTreeCtrl::SetItemState;
    // The descendants of `item` take the state value stateBits >> 12 (see
    // SetDescendantsState); the item itself does not change. Returns 1.
    int SetChildrenCheckState(HTREEITEM item, UINT stateBits, UINT mask);
    // The first child of every level below `item` takes `value`; later
    // siblings take it only when they already show a check image.
    void SetDescendantsState(HTREEITEM item, int value);
    // Rebuilds the engine's path list for `item`: the top-level item's text
    // first, `item`'s last. 2, or 99 for no item (the list is then empty).
    int BuildItemPath(HTREEITEM item);
    // A file-list check box ticked or cleared (kind "_a__": the row of the
    // clicked folder itself; "_b__": a row of one of its child folders): the
    // items of that name show checked or unchecked. Returns 1.
    int ApplyCheckRequest(uint8_t check, CString kind, CString name);
    // Spare operations of the check trees.
    void UpdateParentCheck(HTREEITEM item, int value);
    void SetAncestorsCheckState(HTREEITEM item, int value);
    int GetLastItemText(CString& text);

    // Folder expansion: the placeholder goes and the folder's sub-folders
    // come in as items (after any it has), each with its own placeholder.
    // The quick FAT scans read the folder's directory from the volume
    // (loadChecked: the new nodes arrive checked). 2, or 0 when a FAT
    // expansion could not get its read buffer.
    int ExpandNtfsDir(HTREEITEM item, uint8_t currentChecked);
    int ExpandLostNtfsDir(HTREEITEM item, uint8_t currentChecked);
    int ExpandLostFatDir(HTREEITEM item, int unused);
    int ExpandFat32Dir(HTREEITEM item, uint8_t loadChecked);
    int ExpandFat16Dir(HTREEITEM item, uint8_t loadChecked);

    // A folder opened any other way than by a click on it (the keyboard, a
    // double click elsewhere): when it still shows its placeholder, its
    // children are loaded as a click loads them. The folder the list shows
    // stays the engine's current folder and the path on the anchor its path.
    void LoadFolderChildren(HTREEITEM item);

    // What the current results are, from the scan mode and the target's
    // file system together; the tree and the file list both go by it.
    enum class ResultKind { None, Fat, Ntfs, Deep };
    static ResultKind CurrentResultKind();

    // Hit-test flags of the last left-button press.
    UINT m_uHitFlags = 0;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnClick(NMHDR* header, LRESULT* result);
    afx_msg void OnKeyDownNotify(NMHDR* header, LRESULT* result);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    // Steps shared by a click on an item and Space on the selected item:
    // path, lazy load, check toggle and walker, refresh request. False when
    // no path could be built.
    bool HandleItemClick(HTREEITEM item, bool onCheckBox);
    void LoadFolderOnClick(HTREEITEM item, int oldValue);
    void RunCheckWalker(HTREEITEM item, uint8_t check);
    int ExpandFatDirectory(HTREEITEM item, bool fat16, uint8_t loadChecked);
    void InsertFatFolderItems(HTREEITEM item, const FatTreeNode* folder);
    int InsertNtfsFolderItems(HTREEITEM item, bool quickScan);
    HTREEITEM InsertNodeItem(HTREEITEM parent, const char* name, bool deleted, bool checked);
};
