// The main window's result filter: the dialog's settings applied to the
// file list of the folder last clicked in the tree.
#include "app/ResultKindTable.h"
#include "app/tavrelDlg.h"

#include "common/Globals.h"
#include "dialogs/DlgFilter.h"

void CTavrelDlg::OnFilter() {
    CDlgFilter dialog(this);
    // The assistant is a window of its own that could start a scan meanwhile.
    if (RunWithPanelDisabled(dialog) != IDOK) return;
    uint8_t on = 0, byExtension = 0, bySize = 0, byDate = 0;
    CString group, dateKind;
    int64_t smallest = 0, largest = 0;
    int fromYear = 0, toYear = 0, fromMonth = 0, toMonth = 0, fromDay = 0, toDay = 0;
    dialog.GetFilter(on, byExtension, bySize, byDate, group, dateKind, smallest, largest, fromYear, toYear, fromMonth,
                     toMonth, fromDay, toDay);

    // Only the quick and full partition scans' results have a filter.
    const ResultKindOps* ops = CurrentResultKindOps();
    if (!ops || !ops->applyFilter) return;
    m_listFiles.DeleteAllItems();
    CWaitCursor wait;
    (this->*ops->applyFilter)(m_listFiles, &m_ilFileList, on, byExtension, bySize, byDate, group, dateKind, smallest,
                              largest, fromYear, toYear, fromMonth, toMonth, fromDay, toDay);
}
