/*
 * Keeps a check state per tree item, stored as the item's state image, next to an ItemRecord that
 * m_records owns and the item data points to. SetItemState is the central path for changing a
 * state. It validates the request, then writes through WriteState, which also keeps the two pick
 * maps. It then pushes the state down to the children and rederives each ancestor from its
 * children's counts. Clicks on a check box and the space bar reach it through small transition
 * tables via Apply. Deleting an item drops its record and map entries.
 */
#include "controls/FileTreeCtrl.h"

#include "res/resource.h"

BEGIN_MESSAGE_MAP(CFileTreeCtrl, CTreeCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_NOTIFY_REFLECT(TVN_DELETEITEMA, OnDeleteItem)
END_MESSAGE_MAP()

namespace {

// These are the states a caller may set: 0 to 9, 12, 14, 15 and kRecount (-1); 10, 11 and 13 are
// refused.
bool Accepted(int state) { return (state >= 0 && state <= 9) || state == 12 || state == 14 || state == 15 || state == -1; }

// The four pick transitions; -1 leaves the state as it is.
int PickOf(int s, bool folder, bool) {
    // The flags passed in are (is a folder, has subfolders). For example, PickOf takes a folder at
    // 0 to 3, a folder at 4 to 7, and a folder at 3 to 15.
    switch (s) {
    case 0: return folder ? 3 : 5;
    case 2: case 6: case 14: return s + 1;
    case 3: case 7: case 12: return 15;
    case 4: return 7;
    default: return -1;
    }
}
int UnpickOf(int s, bool, bool) {
    switch (s) {
    case 2: case 6: case 14: return s - 2;
    case 3: case 4: case 5: case 12: return 0;
    case 7: return 4;
    case 15: return 12;
    default: return -1;
    }
}
int ToggleOf(int s, bool folder, bool subfolders) {
    switch (s) {
    // Toggling a folder at 3 goes to 15 when it has subfolders, else back to 0; 15 toggles to 12,
    // and 5 or 12 toggle to 0.
    case 3: return subfolders ? 15 : 0;
    case 5: case 12: return 0;
    case 15: return 12;
    default: return PickOf(s, folder, subfolders);
    }
}
int ToggleAlternateOf(int s, bool folder, bool subfolders) {
    switch (s) {
    // A shift-click on an unpicked folder picks its subfolders (12) when it has any, else
    // everything (15); on an unpicked file it picks the file (5).
    case 0: return folder ? (subfolders ? 12 : 15) : 5;
    case 2: case 4: case 6: case 7: case 14: return UnpickOf(s, folder, subfolders);
    case 3: case 5: return 0;
    case 12: return 15;
    case 15: return 3;
    default: return -1;
    }
}

} // namespace

CFileTreeCtrl::CFileTreeCtrl() = default;
CFileTreeCtrl::~CFileTreeCtrl() = default;

BOOL CFileTreeCtrl::Init() {
    // Both image lists are deleted first, so Init can run again on the same control.
    m_imgNormal.DeleteImageList();
    m_imgState.DeleteImageList();
    if (!m_imgNormal.Create(16, 16, ILC_COLOR8 | ILC_MASK, 7, 4)) return FALSE;
    // Normal images by index are: 0 drive, 1 folder, 2 deleted folder, 3 drive, 4 open folder, 5
    // open deleted folder, 6 drive. Folders use 1 or 2, with 4 or 5 when selected; files use 0.
    for (int id : {IDI_TREE_DRIVE, IDI_TREE_FOLDER, IDI_TREE_FOLDER_DELETED, IDI_TREE_DRIVE, IDI_TREE_FOLDER_OPEN,
                   IDI_TREE_FOLDER_OPEN_DELETED, IDI_TREE_DRIVE})
        m_imgNormal.Add(::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)));
    if (!m_imgState.Create(IDB_FILE_TREE_STATES, 16, 1, RGB(255, 255, 255))) return FALSE;
    SetImageList(&m_imgNormal, TVSIL_NORMAL);
    SetImageList(&m_imgState, TVSIL_STATE);
    if (GetStyle() & TVS_EDITLABELS) ModifyStyle(TVS_EDITLABELS, 0);
    DeleteAllItems();
    m_hRoot = nullptr;
    return TRUE;
}

int CFileTreeCtrl::GetItemState(HTREEITEM item, ItemRecord** record) {
    if (!item) {
        m_strError = "NULL item in CFileTreeCtrl::GetItemState!";
        return -1;
    }
    if (record) {
        auto it = m_records.find(item);
        *record = it == m_records.end() ? nullptr : it->second.get();
    }
    // The state image index sits in bits 12 to 15 of the item state. No image reads as 9 and image
    // 1 reads as 0, reversing WriteState's mapping.
    const int image = static_cast<int>(CTreeCtrl::GetItemState(item, TVIS_STATEIMAGEMASK) >> 12);
    if (image == 0) return 9;
    if (image == 1) return 0;
    return image;
}

BOOL CFileTreeCtrl::IsItemPicked(HTREEITEM item) {
    const int image = item ? static_cast<int>(CTreeCtrl::GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) : 0;
    // This works on the raw image, so images 0, 1, 8 and 9 count as not picked.
    return (image >= 2 && image <= 7) || (image >= 10 && image <= 15);
}

void CFileTreeCtrl::WriteState(HTREEITEM item, ItemRecord& record, int state) {
    // Folders picked before their contents were counted are kept by letter.
    if (record.bFolder) {
        // A folder whose two counts are still -1 has not been counted. Only then do states 3, 12
        // and 15 record it under "f", "F" or "A" plus its name, and 0 removes it; other states
        // leave any entry as it is.
        if (record.nSubfolders < 0 && record.nFiles < 0) {
            if (state == 0) m_folderPicks.erase(item);
            if (state == 3) m_folderPicks[item] = "f" + record.strName;
            if (state == 12) m_folderPicks[item] = "F" + record.strName;
            if (state == 15) m_folderPicks[item] = "A" + record.strName;
        }
    } else {
        if (state == 5) m_filePicks[item] = record.strName;
        if (state == 0) m_filePicks.erase(item);
    }
    // Example: state 9 writes image 0 (no check box), state 0 writes image 1, and state 7 writes
    // image 7.
    const UINT image = state == 9 ? 0u : (state == 0 ? 1u : static_cast<UINT>(state));
    CTreeCtrl::SetItemState(item, INDEXTOSTATEIMAGEMASK(image), TVIS_STATEIMAGEMASK);
}

bool CFileTreeCtrl::HasSubfolders(HTREEITEM item, const ItemRecord& record) {
    // A counted folder answers from nSubfolders; an uncounted one looks for a child whose record
    // is marked as a folder.
    if (record.nSubfolders >= 0) return record.nSubfolders > 0;
    for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) {
        auto it = m_records.find(c);
        if (it != m_records.end() && it->second->bFolder) return true;
    }
    return false;
}

bool CFileTreeCtrl::IsFullyPicked(HTREEITEM item) {
    ItemRecord* record = nullptr;
    const int state = GetItemState(item, &record);
    // Fully picked means 15, or 3 (all own files) in a folder that has no subfolders.
    return state == 15 || (state == 3 && record && !HasSubfolders(item, *record));
}

void CFileTreeCtrl::PushDown(HTREEITEM item, int state) {
    for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) {
        ItemRecord* record = nullptr;
        const int current = GetItemState(c, &record);
        // Children without a record are skipped, as are those with no box (9) or nothing inside
        // (8).
        if (!record || current == 8 || current == 9) continue;
        int derived = -1;
        const bool deep = record->bFolder && HasSubfolders(c, *record);
        // Only whole states pass down. For example, 12 makes files 0 and folders 15, or 3 when a
        // folder has no subfolders. The partial states 2, 4, 6, 7 and 14 leave children unchanged.
        switch (state) {
        case 0: derived = 0; break;
        case 3: derived = record->bFolder ? 0 : 5; break;
        case 12: derived = record->bFolder ? (deep ? 15 : 3) : 0; break;
        case 15: derived = record->bFolder ? (deep ? 15 : 3) : 5; break;
        case 8: case 9: derived = state; break;
        default: break;
        }
        if (derived < 0 || derived == current) continue;
        WriteState(c, *record, derived);
        // A changed folder passes its new state on to its own children before its counts are
        // rebuilt.
        if (record->bFolder) {
            PushDown(c, derived);
            CountChildren(c, *record, false);
        }
    }
}

void CFileTreeCtrl::CountChildren(HTREEITEM item, ItemRecord& record, bool recountFolders) {
    // Counts restart from zero, so once counted, a folder never returns to -1 and no longer gets
    // folder-pick entries.
    record.nSubfolders = record.nFiles = 0;
    record.nPickedFiles = record.nFullSubfolders = record.nPartSubfolders = 0;
    for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) {
        ItemRecord* child = nullptr;
        GetItemState(c, &child);
        if (!child) continue;
        // With recountFolders set, child folders are recounted and rewritten first, so the counts
        // below are gathered bottom-up.
        if (child->bFolder && recountFolders) {
            CountChildren(c, *child, true);
            WriteState(c, *child, StateFromCounts(*child));
        }
        const int state = GetItemState(c);
        if (state == 8 || state == 9) continue;
        if (child->bFolder) {
            ++record.nSubfolders;
            if (IsFullyPicked(c)) ++record.nFullSubfolders;
            else if (IsItemPicked(c)) ++record.nPartSubfolders;
        } else {
            ++record.nFiles;
            if (state == 5) ++record.nPickedFiles;
        }
    }
}

int CFileTreeCtrl::StateFromCounts(const ItemRecord& r) const {
    // A folder with nothing countable, including one whose counts are both still -1, gets 8.
    if (r.nFiles <= 0 && r.nSubfolders <= 0) return 8;
    int files = 0;
    // Example: 4 files, all picked, plus 3 subfolders of which 1 is full and 1 partial, give 3 + 4
    // = 7. No files and 2 full subfolders give 3 + 12 = 15.
    if (r.nFiles > 0)
        files = r.nPickedFiles == r.nFiles ? 3 : (r.nPickedFiles > 0 ? 2 : 0);
    else if (r.nFullSubfolders == r.nSubfolders)
        files = 3;
    int subfolders = 0;
    if (r.nSubfolders > 0)
        subfolders = r.nFullSubfolders == r.nSubfolders ? 12 : (r.nFullSubfolders + r.nPartSubfolders > 0 ? 4 : 0);
    return files + subfolders;
}

void CFileTreeCtrl::UpdateParents(HTREEITEM item) {
    // The walk stops below the root, so the root keeps the state it was given; it also stops at
    // the first ancestor without a record.
    for (HTREEITEM p = GetParentItem(item); p && p != m_hRoot; p = GetParentItem(p)) {
        ItemRecord* record = nullptr;
        GetItemState(p, &record);
        if (!record) break;
        // Each ancestor is recounted one level deep from its children's current states, then
        // rewritten.
        CountChildren(p, *record, false);
        WriteState(p, *record, StateFromCounts(*record));
    }
}

BOOL CFileTreeCtrl::SetItemState(HTREEITEM item, int state, int mode) {
    if (!item) {
        m_strError = "NULL item in CFileTreeCtrl::SetItemState!";
        return FALSE;
    }
    if (!Accepted(state)) return FALSE;
    ItemRecord* record = nullptr;
    const int current = GetItemState(item, &record);
    if (!record) return FALSE;
    // An unchanged state returns TRUE at once, with no push-down or parent update.
    if (state == current) return TRUE;
    // Files accept only 0, 5, 8 or kRecount; folders accept any accepted state except 5.
    if (!record->bFolder && state != 0 && state != 5 && state != 8 && state != -1) return FALSE;
    if (record->bFolder && state == 5) return FALSE;

    // kRecount writes no new state of its own. With kChildren it pushes the current state down
    // unless that state is 0. With kBoth on a folder it recounts the whole subtree and the
    // ancestors, leaving the root's state alone. The other modes do nothing.
    if (state == kRecount) {
        if (mode == kChildren) {
            if (current != 0) PushDown(item, current);
        } else if (mode == kBoth && record->bFolder) {
            CountChildren(item, *record, true);
            if (item != m_hRoot) WriteState(item, *record, StateFromCounts(*record));
            UpdateParents(item);
        }
        return TRUE;
    }
    WriteState(item, *record, state);
    if ((mode & kChildren) && record->bFolder) {
        PushDown(item, state);
        // A folder with no children and no counts keeps its -1 counts, so later writes still
        // record it in the folder-pick map.
        if (record->nSubfolders >= 0 || GetChildItem(item)) CountChildren(item, *record, false);
    }
    if (mode & kParents) UpdateParents(item);
    return TRUE;
}

void CFileTreeCtrl::Apply(HTREEITEM item, int (*transition)(int, bool, bool)) {
    ItemRecord* record = nullptr;
    const int current = GetItemState(item, &record);
    if (!record) return;
    // A transition result of -1 changes nothing; any other result goes through SetItemState with
    // kBoth, which can still refuse it.
    const int next = transition(current, record->bFolder != 0, record->bFolder && HasSubfolders(item, *record));
    if (next >= 0) SetItemState(item, next, kBoth);
}

void CFileTreeCtrl::Pick(HTREEITEM item) { Apply(item, PickOf); }
void CFileTreeCtrl::Unpick(HTREEITEM item) { Apply(item, UnpickOf); }
void CFileTreeCtrl::Toggle(HTREEITEM item) { Apply(item, ToggleOf); }
void CFileTreeCtrl::ToggleAlternate(HTREEITEM item) { Apply(item, ToggleAlternateOf); }

HTREEITEM CFileTreeCtrl::InsertRecord(LPCSTR text, HTREEITEM parent, int image, int selected, bool folder) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    insert.item.pszText = const_cast<LPSTR>(text);
    insert.item.cchTextMax = 260;
    insert.item.iImage = image;
    insert.item.iSelectedImage = selected;
    // New folders start at state 8 and files at 0 (image 1); the parent is not recounted.
    insert.item.state = INDEXTOSTATEIMAGEMASK(folder ? 8 : 1);
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    HTREEITEM item = InsertItem(&insert);
    if (!item) return nullptr;
    auto record = std::make_unique<ItemRecord>();
    record->bFolder = folder ? 1 : 0;
    record->strText = text;
    record->strName = text;
    // m_records owns the record; the item data holds a plain pointer to it.
    SetItemData(item, reinterpret_cast<DWORD_PTR>(record.get()));
    m_records[item] = std::move(record);
    return item;
}

HTREEITEM CFileTreeCtrl::InsertFolder(LPCSTR text, HTREEITEM parent, BOOL deletedImage) {
    HTREEITEM item = InsertRecord(text, parent, deletedImage ? 2 : 1, deletedImage ? 5 : 4, true);
    if (!item) return nullptr;
    SetItemState(item, kRecount, kChildren);
    Expand(item, TVE_EXPAND);
    return item;
}

HTREEITEM CFileTreeCtrl::InsertRoot(LPCSTR text) {
    HTREEITEM item = InsertRecord(text, TVI_ROOT, 1, 4, true);
    if (!item) return nullptr;
    m_hRoot = item;
    // The root shows no check box (9), and since recounts and parent updates skip the root, it
    // stays that way.
    SetItemState(item, 9, kThisItem);
    Expand(item, TVE_EXPAND);
    return item;
}

HTREEITEM CFileTreeCtrl::InsertFile(LPCSTR text, HTREEITEM parent) { return InsertRecord(text, parent, 0, 0, false); }

void CFileTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
    UINT where = 0;
    HTREEITEM item = HitTest(point, &where);
    // A press changes a state only when it lands on the item's check box, and such a press is not
    // passed on to the tree's own handling.
    if (item && (where & TVHT_ONITEMSTATEICON)) {
        if (::GetKeyState(VK_SHIFT) < 0)
            ToggleAlternate(item);
        else
            Toggle(item);
        // After the change, the parent gets WM_NOTIFY with code kPickedNotify and this control as
        // sender.
        NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), kPickedNotify};
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&header));
        return;
    }
    Default();
    (void)flags;
}

void CFileTreeCtrl::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_SPACE) {
        // Space toggles the selected item like a plain click, but sends no notification.
        if (HTREEITEM item = GetSelectedItem()) Toggle(item);
        return;
    }
    Default();
}

void CFileTreeCtrl::OnDeleteItem(NMHDR* header, LRESULT* result) {
    const HTREEITEM item = reinterpret_cast<NMTREEVIEWA*>(header)->itemOld.hItem;
    // This runs for each item the tree deletes; erasing the m_records entry destroys the item's
    // record.
    m_filePicks.erase(item);
    m_folderPicks.erase(item);
    m_records.erase(item);
    // After the root is deleted, RecountAll passes a null item, which SetItemState refuses.
    if (item == m_hRoot) m_hRoot = nullptr;
    *result = 0;
}
