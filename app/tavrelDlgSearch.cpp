// The search button and the small handlers of the folder tree and the file
// list.
#include "app/tavrelDlg.h"

#include "engine/FoundTreeItems.h"

// Each press selects the next row, after the last match, whose name holds the
// search text (ignoring the case of Latin letters), going round to the top;
// so repeated presses reach every matching row in turn.
void CTavrelDlg::OnSearch() {
    CString needle;
    m_editSearch.GetWindowText(needle);
    needle.MakeLower();
    const int rows = m_listFiles.GetItemCount();
    if (rows <= 0) return;
    const int start = (m_nSelectedRow >= 0 && m_nSelectedRow < rows) ? m_nSelectedRow : 0;
    for (int step = 0; step < rows; ++step) {
        const int row = (start + step) % rows;
        CString name = m_listFiles.GetItemText(row, 0);
        if (name.MakeLower().Find(needle) < 0) continue;
        m_listFiles.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        m_listFiles.EnsureVisible(row, FALSE);
        m_nSelectedRow = row + 1 < rows ? row + 1 : 0;
        return;
    }
}

// The folder named in the notification, whichever way it is being opened
// (mouse or keyboard), loads its children in place of the placeholder.
void CTavrelDlg::OnItemExpandingFolderTree(NMHDR* pNMHDR, LRESULT* pResult) {
    const auto* view = reinterpret_cast<const NMTREEVIEWA*>(pNMHDR);
    if (view->action & TVE_EXPAND) m_treeFolders.LoadFolderChildren(view->itemNew.hItem);
    *pResult = 0;
}

// The tree handles its own clicks and asks the timer to refill the list.
void CTavrelDlg::OnClickFolderTree(NMHDR*, LRESULT* pResult) { *pResult = 0; }

void CTavrelDlg::OnRClickFileList(NMHDR*, LRESULT* pResult) {
    m_nSelectedRow = m_listFiles.GetSelectionMark();
    *pResult = 0;
}
