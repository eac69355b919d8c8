/*
 * Shows the found folders as a tree with check images and ties it to the recovery engine. A click,
 * or Space on a checkable item, first writes the item's path into the engine's path list. If the
 * item's first child is a placeholder, its subfolders are then loaded from the engine's FAT, NTFS
 * or deep-scan nodes. On a check-box hit the image flips and the engine's check walker runs with
 * the selected-byte total. The global scan mode and the engine's file-system name choose which
 * loader and walker run, and each click sets the globals g_hLastTreeItem, g_bListRefresh and
 * g_nListRefreshKind.
 */
#include "controls/MutiTreeCtrl.h"

#include <cstring>
#include <string>
#include <tuple>

#include "common/Globals.h"
#include "engine/FatalExits.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "engine/TreePathText.h"

BEGIN_MESSAGE_MAP(CMutiTreeCtrl, CTreeCtrl)
    ON_WM_LBUTTONDOWN()
    ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT(TVN_KEYDOWN, OnKeyDownNotify)
    ON_WM_KEYDOWN()
    ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {

constexpr UINT kHitIcon = TVHT_ONITEMICON;            // 2
constexpr UINT kHitLabel = TVHT_ONITEMLABEL;          // 4
constexpr UINT kHitButton = TVHT_ONITEMBUTTON;        // 16
constexpr UINT kHitCheckBox = TVHT_ONITEMSTATEICON;   // 64

} // namespace

// Deep volume and disk scans are Deep whatever the file system. Quick and lost-partition scans
// follow the engine's file-system name, where FAT, FAT16 and FAT32 all count as Fat. Anything else
// gives None, and with it no loading and no checking.
CMutiTreeCtrl::ResultKind CMutiTreeCtrl::CurrentResultKind() {
    const std::string& mode = g_strScanMode;
    if (mode == kModeDeepVolume || mode == kModeDeepDisk) return ResultKind::Deep;
    if (mode != kModeQuickScan && mode != kModeLostPartition) return ResultKind::None;
    const std::string fs = g_Engine.GetScanMode();
    if (fs == "FAT32" || fs == "FAT16" || fs == "FAT") return ResultKind::Fat;
    if (fs == "NTFS") return ResultKind::Ntfs;
    return ResultKind::None;
}

// ---- check images --------------------------------------------------------------

BOOL CMutiTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask, int, int) {
    return CTreeCtrl::SetItemState(item, state, mask);
}

// The state-image index sits in bits 12 to 15 of a tree item's state, so dividing by 4096 extracts
// it: 0x2000 becomes check value 2. The third argument is ignored and the result is always 1.
int CMutiTreeCtrl::SetChildrenCheckState(HTREEITEM item, UINT stateBits, UINT) {
    SetDescendantsState(item, static_cast<int>(stateBits / 4096));
    return 1;
}

void CMutiTreeCtrl::SetDescendantsState(HTREEITEM item, int value) { SetDescendantsCheckImage(*this, item, value); }

// Acts on the last clicked item. Kind "_a__" sets that item's image when its text equals name;
// "_b__" sets every child with that text. Any other kind, or no last item, changes nothing, and 1
// is returned in all cases.
int CMutiTreeCtrl::ApplyCheckRequest(uint8_t check, CString kind, CString name) {
    const int value = check ? kCheckChecked : kCheckUnchecked;
    if (!g_hLastTreeItem) return 1;
    if (kind == "_a__") {
        if (GetItemText(g_hLastTreeItem) == name) SetCheckImage(*this, g_hLastTreeItem, value);
    } else if (kind == "_b__") {
        for (HTREEITEM c = GetChildItem(g_hLastTreeItem); c; c = GetNextSiblingItem(c))
            if (GetItemText(c) == name) SetCheckImage(*this, c, value);
    }
    return 1;
}

void CMutiTreeCtrl::UpdateParentCheck(HTREEITEM item, int value) { UpdateAncestorsCheckImage(*this, item, value); }

// Ancestors without a check image are skipped, but the walk goes on above them up to the root.
void CMutiTreeCtrl::SetAncestorsCheckState(HTREEITEM item, int value) {
    for (HTREEITEM a = item ? GetParentItem(item) : nullptr; a; a = GetParentItem(a))
        if (GetCheckImage(*this, a) != kCheckNone) SetCheckImage(*this, a, value);
}

int CMutiTreeCtrl::GetLastItemText(CString& text) {
    text = g_hLastTreeItem ? GetItemText(g_hLastTreeItem) : CString();
    return 1;
}

// ---- path of the clicked item ----------------------------------------------------

int CMutiTreeCtrl::BuildItemPath(HTREEITEM item) {
    // Returns 99 when the engine has no anchor, and 99 with the list emptied when item is null; 2
    // means the list was rebuilt.
    TreePathName* anchor = g_Engine.m_pPathAnchor;
    if (!anchor) return 99;
    EmptyPathList(anchor);
    if (!item) return 99;
    // Inserted right after the anchor while walking up, so the list ends in top-down order.
    for (HTREEITEM at = item; at; at = GetParentItem(at)) {
        TreePathName* element = NewRecord<TreePathName>();
        if (!element) FatalOutOfMemory();
        const CString text = GetItemText(at);
        // Each element holds the item's text cut to TreePathTextLength, with nCount counting the
        // terminator too.
        const size_t n = TreePathTextLength(text);
        std::memcpy(element->szName, text.GetString(), n);
        element->szName[n] = '\0';
        element->nCount = static_cast<int32_t>(n + 1);
        element->pNext = anchor->pNext;
        element->pPrev = anchor;
        if (anchor->pNext) anchor->pNext->pPrev = element;
        anchor->pNext = element;
    }
    return 2;
}

// ---- clicks and keys ---------------------------------------------------------------

void CMutiTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
    UINT hit = 0;
    HTREEITEM item = HitTest(point, &hit);
    // The hit flags are kept for OnClick. The item, even when null, becomes the last tree item
    // that ApplyCheckRequest and LoadFolderChildren use.
    m_uHitFlags = hit;
    g_hLastTreeItem = item;
    // Empty space and items without text are not clicks on anything.
    if (!item || GetItemText(item).IsEmpty()) return;
    // Hits beside an item, such as right of its label or in its indent, get the control's default
    // handling with no engine work.
    if (!(hit & (kHitLabel | kHitIcon | kHitButton | kHitCheckBox))) {
        CTreeCtrl::OnLButtonDown(flags, point);
        return;
    }
    // If the path cannot be built, the press is dropped entirely: no selection and no expansion.
    if (!HandleItemClick(item, (hit & kHitCheckBox) != 0)) return;
    ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    if (CWnd* parent = GetParent()) parent->UpdateWindow();
    // Selection, and opening of the folder when its button was hit.
    CTreeCtrl::OnLButtonDown(flags, point);
}

// Space acts as a click on the selected item's check box, so that the
// engine's nodes and counters follow what the box shows.
void CMutiTreeCtrl::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    // Space on an item without a check image, or with nothing selected, is swallowed, so the
    // control's own handling never sees it.
    if (ch != VK_SPACE) {
        CTreeCtrl::OnKeyDown(ch, repeat, flags);
        return;
    }
    HTREEITEM item = GetSelectedItem();
    if (!item || GetCheckImage(*this, item) == kCheckNone) return;
    g_hLastTreeItem = item;
    if (HandleItemClick(item, true)) ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

// The old image is read before anything changes, and the path list is built before the loader and
// walker run. g_nListRefreshKind ends as 1 for a tick, 2 for an untick and 3 for a plain click. A
// partly checked item becomes checked, because only a checked item is unticked.
bool CMutiTreeCtrl::HandleItemClick(HTREEITEM item, bool onCheckBox) {
    CWaitCursor wait;
    const int oldValue = GetCheckImage(*this, item);
    if (BuildItemPath(item) != 2) return false;
    g_bListRefresh = true;
    g_nListRefreshKind = 0;
    LoadFolderOnClick(item, oldValue);
    if (onCheckBox) {
        const int newValue = oldValue == kCheckChecked ? kCheckUnchecked : kCheckChecked;
        SetItemState(item, CheckImageBits(newValue), kCheckImageMask, 1, 1);
        RunCheckWalker(item, newValue == kCheckChecked ? 1 : 0);
        g_nListRefreshKind = newValue == kCheckChecked ? 1 : 2;
    } else {
        g_nListRefreshKind = 3;
    }
    return true;
}

// Runs only while the first child is a placeholder. Children load checked when the folder was
// checked or partly checked. A FAT node must be found and be a folder: a quick scan reads it as
// FAT32 or FAT16 by file-system name, and other scans use the lost-folder listing. NTFS uses the
// current node's checked state instead, and deep-scan folders only lose the placeholder.
void CMutiTreeCtrl::LoadFolderOnClick(HTREEITEM item, int oldValue) {
    if (!IsPlaceholder(*this, GetChildItem(item))) return;
    const uint8_t loadChecked = (oldValue == kCheckPartly || oldValue == kCheckChecked) ? 1 : 0;
    const bool quick = g_strScanMode == kModeQuickScan;
    const std::string fs = g_Engine.GetScanMode();
    int32_t attribute = 0;
    switch (CurrentResultKind()) {
    case ResultKind::Fat:
        if (g_Engine.FindFatNodeByPath(&attribute) != 0 || attribute != kAttrFolder) return;
        DeletePlaceholder(*this, item);
        if (!quick) ExpandLostFatDir(item, 0);
        else if (fs == "FAT32") ExpandFat32Dir(item, loadChecked);
        else ExpandFat16Dir(item, loadChecked);
        return;
    case ResultKind::Ntfs:
        if (g_Engine.FindNtfsNodeByPath(&attribute) != 0) return;
        DeletePlaceholder(*this, item);
        if (quick) ExpandNtfsDir(item, g_Engine.IsCurrentNtfsNodeChecked());
        else ExpandLostNtfsDir(item, g_Engine.IsCurrentNtfsNodeChecked());
        return;
    case ResultKind::Deep:
        // The carved-type folders hold files only.
        if (g_Engine.FindDeepNodeByPath() == 0) DeletePlaceholder(*this, item);
        return;
    case ResultKind::None:
        return;
    }
}

// Loads a folder without any click handling. The engine's six current-node pointers are saved and
// put back around the load. The path list is then rebuilt for the last clicked item, or emptied
// when there is none.
void CMutiTreeCtrl::LoadFolderChildren(HTREEITEM item) {
    if (!item || !IsPlaceholder(*this, GetChildItem(item))) return;
    CRecoveryEngine& e = g_Engine;
    const auto current = std::make_tuple(e.m_pCurrentFat, e.m_pCurrentFatParent, e.m_pCurrentNtfs,
                                         e.m_pCurrentNtfsParent, e.m_pCurrentDeep, e.m_pCurrentDeepParent);
    if (BuildItemPath(item) != 2) return;
    CWaitCursor wait;
    LoadFolderOnClick(item, GetCheckImage(*this, item));
    // Loading only adds nodes below the folder, so the earlier current
    // nodes are still in the tree.
    std::tie(e.m_pCurrentFat, e.m_pCurrentFatParent, e.m_pCurrentNtfs, e.m_pCurrentNtfsParent, e.m_pCurrentDeep,
             e.m_pCurrentDeepParent) = current;
    if (g_hLastTreeItem) BuildItemPath(g_hLastTreeItem);
    else EmptyPathList(g_Engine.m_pPathAnchor);
}

// Each walker runs only after its node is found, and its non-zero return counts as having run.
// Unticking a top-level item after a run zeroes both the selected count and the selected bytes.
// The FAT16 flag is passed for any FAT name other than FAT32.
void CMutiTreeCtrl::RunCheckWalker(HTREEITEM item, uint8_t check) {
    int32_t attribute = 0;
    int ran = 0;
    switch (CurrentResultKind()) {
    case ResultKind::Fat:
        if (g_Engine.FindFatNodeByPath(&attribute) != 0) break;
        // A quick scan reads folders as they are opened: the folders below a
        // ticked one are read now, so that the count, the size and the
        // recovery take in every file beneath it.
        if (check && g_strScanMode == kModeQuickScan)
            g_Engine.LoadFatSubtree(g_Engine.m_pCurrentFat, g_Engine.GetScanMode() != "FAT32");
        ran = g_Engine.CheckFatNode(check, &g_qwSelectedBytes, this, item);
        break;
    case ResultKind::Ntfs:
        if (g_Engine.FindNtfsNodeByPath(&attribute) == 0)
            ran = g_Engine.CheckNtfsNode(check, &g_qwSelectedBytes, this, item);
        break;
    case ResultKind::Deep:
        if (g_Engine.FindDeepNodeByPath() == 0) ran = g_Engine.CheckDeepNode(check, &g_qwSelectedBytes, this, item);
        break;
    case ResultKind::None:
        break;
    }
    if (ran && !check && !GetParentItem(item)) {
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
    }
}

void CMutiTreeCtrl::OnClick(NMHDR*, LRESULT* result) {
    // The box's state is the walker's to set, not the control's own toggle.
    *result = (m_uHitFlags & kHitCheckBox) ? 1 : 0;
}

void CMutiTreeCtrl::OnKeyDownNotify(NMHDR*, LRESULT* result) { *result = 0; }

void CMutiTreeCtrl::OnTimer(UINT_PTR id) { CTreeCtrl::OnTimer(id); }

// ---- folder expansion ------------------------------------------------------------------

HTREEITEM CMutiTreeCtrl::InsertNodeItem(HTREEITEM parent, const char* name, bool deleted, bool checked) {
    // Every inserted folder gets a placeholder child, which LoadFolderOnClick finds on the first
    // click and replaces with the real subfolders. If insertion fails, null is returned and
    // nothing else is done.
    HTREEITEM item = InsertFolderItem(*this, parent, name, deleted);
    if (!item) return nullptr;
    SetItemState(item, CheckImageBits(checked ? kCheckChecked : kCheckUnchecked), kCheckImageMask, 1, 1);
    InsertPlaceholder(*this, item);
    return item;
}

// Lists the current NTFS node's folders and lost-files entries, skipping those whose index is
// lost. With no current node, only the placeholder is removed. Always returns 2.
int CMutiTreeCtrl::InsertNtfsFolderItems(HTREEITEM item, bool quickScan) {
    DeletePlaceholder(*this, item);
    const NtfsTreeNode* folder = g_Engine.m_pCurrentNtfs;
    for (const NtfsTreeNode* c = folder ? folder->pFirstChild : nullptr; c; c = c->pNextSibling) {
        if (c->nAttribute != kAttrFolder && c->nAttribute != kAttrLostFiles) continue;
        if (c->bIndexLost) continue;
        // The quick scan shows only folders that lead to deleted files.
        if (quickScan && !c->bHasDeletedBelow) continue;
        InsertNodeItem(item, c->szName, c->bDeleted == 1, c->bChecked != 0);
    }
    return 2;
}

// The check argument is not used: each child's image follows its own node's checked flag.
int CMutiTreeCtrl::ExpandNtfsDir(HTREEITEM item, uint8_t) { return InsertNtfsFolderItems(item, true); }

int CMutiTreeCtrl::ExpandLostNtfsDir(HTREEITEM item, uint8_t) { return InsertNtfsFolderItems(item, false); }

void CMutiTreeCtrl::InsertFatFolderItems(HTREEITEM item, const FatTreeNode* folder) {
    // Only folder nodes whose directory data is intact get an item.
    for (const FatTreeNode* c = folder ? folder->pFirstChild : nullptr; c; c = c->pNextSibling)
        if (c->nAttribute == kAttrFolder && !c->bDirDataLost)
            InsertNodeItem(item, c->szName, c->bDeleted == 1, c->bChecked != 0);
}

int CMutiTreeCtrl::ExpandLostFatDir(HTREEITEM item, int) {
    DeletePlaceholder(*this, item);
    InsertFatFolderItems(item, g_Engine.m_pCurrentFat);
    return 2;
}

int CMutiTreeCtrl::ExpandFatDirectory(HTREEITEM item, bool fat16, uint8_t loadChecked) {
    DeletePlaceholder(*this, item);
    FatTreeNode* folder = g_Engine.m_pCurrentFat;
    // When LoadFatFolder returns 0, the function returns 0 with the placeholder already gone and
    // no children inserted. With no current node, it inserts nothing and returns 2.
    if (folder && g_Engine.LoadFatFolder(folder, fat16, loadChecked) == 0) return 0;
    InsertFatFolderItems(item, folder);
    return 2;
}

int CMutiTreeCtrl::ExpandFat32Dir(HTREEITEM item, uint8_t loadChecked) { return ExpandFatDirectory(item, false, loadChecked); }

int CMutiTreeCtrl::ExpandFat16Dir(HTREEITEM item, uint8_t loadChecked) { return ExpandFatDirectory(item, true, loadChecked); }
