// What every scan command shares: opening a command (the rescan question,
// the old results released, the mode and its button), one worker phase under
// the progress dialog, the shared I/O buffer and the emptied result panes.
#include <memory>
#include <new>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/RecoveryEngine.h"
#include "platform/WorkerThread.h"

namespace {

bool HasResults() {
    return (g_Engine.m_pNtfsHolder && g_Engine.m_pNtfsHolder->pFirstChild) ||
           (g_Engine.m_pFatHolder && g_Engine.m_pFatHolder->pFirstChild) ||
           (g_Engine.m_pDeepHolder && g_Engine.m_pDeepHolder->pChild);
}

} // namespace

void CTavrelDlg::SelectScanButton(CBtnSTtab& current) {
    for (CBtnSTtab* button : {&m_btnQuickScan, &m_btnFullScan, &m_btnPartitionDeepScan, &m_btnDiskDeepScan}) {
        button->SetSelected(button == &current ? 1 : 0);
        button->Invalidate();
    }
}

INT_PTR CTavrelDlg::RunWithPanelDisabled(CDialog& dialog) {
    if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(FALSE);
    const INT_PTR result = dialog.DoModal();
    if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(TRUE);
    return result;
}

bool CTavrelDlg::EnsureIoBuffer() {
    if (!g_pIoBuffer) g_pIoBuffer = new (std::nothrow) uint8_t[kIoBufferBytes]();
    if (g_pIoBuffer) return true;
    MessageBox("Can not get memory.", "Error", MB_ICONEXCLAMATION);
    return false;
}

bool CTavrelDlg::OpenScanCommand(const char* mode, CBtnSTtab& button) {
    if (g_bWorkerRunning) return false;
    if (!g_Engine.HasFreeRetiredSlot()) {
        MessageBox("正在后台释放变量, 请稍后再试.", "信息", MB_ICONINFORMATION);
        return false;
    }
    // Every reader and writer works through the shared buffer.
    if (!EnsureIoBuffer()) return false;

    g_bWorkerStopped = false;
    g_strElapsed.Clear();
    g_strRemaining.Clear();
    g_strWaitNote.Clear();
    g_strPhaseText.Clear();
    g_qwCarvedFileCount = 0;
    m_bRepaintAll = 1;
    g_nOperation = 1;

    if (HasResults()) {
        if (MessageBox("重新扫描会清除已经扫描到的文件,是否继续?", "信息", MB_OKCANCEL) != IDOK) {
            g_bWorkerRunning = false;
            return false;
        }
        CWaitCursor wait;
        m_treeFolders.DeleteAllItems();
        m_listFiles.DeleteAllItems();
        g_strScanMode = mode;
        m_strModeName = mode;
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
        m_strSizeText.clear();
        m_stStatus.SetWindowText(m_strSizeText.c_str());
    }

    m_btnFilter.EnableWindow(TRUE);
    SelectScanButton(button);
    m_strModeName = mode;
    g_strScanMode = mode;
    LayoutControls(mode);

    // The old results are released in the background from here on, before
    // the user has chosen a target: a later cancel leaves them released, and
    // no preview of them may outlive them.
    ClearPreview();
    g_nOperation = 4;
    g_qwProgressDone = 0;
    g_qwProgressTotal = 100;
    g_Engine.RetireTreesForRescan();

    g_hLastTreeItem = nullptr;
    g_bListRefresh = false;
    g_nListRefreshKind = 0;
    return true;
}

bool CTavrelDlg::RunWorkerPhase(CDlgMultyProcess& progress, int operation, const uint64_t* total, bool firstPhase,
                                const std::function<void()>& start) {
    g_nOperation = operation;
    g_qwProgressDone = 0;
    if (total) g_qwProgressTotal = *total;
    g_bWorkerRunning = true;
    if (firstPhase) g_bWorkerStopped = false;
    start();
    // The thread this phase started, kept now: the progress dialog records
    // one only when it opens, and a dialog that could not be created would
    // leave the phase nothing to wait for.
    const std::shared_ptr<plm::WorkerThread> worker = g_Engine.m_hWorker;
    // A worker that could not start has been reported by its starter; no
    // worker will ever clear the flag, so no dialog waits for one.
    if (!worker) {
        g_bWorkerRunning = false;
        return false;
    }
    g_strElapsedCaption.Clear();
    g_strRemainingCaption.Clear();
    g_nOperation = operation;
    RunWithPanelDisabled(progress);
    // After a cancel the worker runs on until its next test of the request;
    // its results and the flags are touched only once it has really ended.
    // The wait shows the boxes the worker asks for meanwhile.
    {
        CWaitCursor wait;
        worker->Wait(~0u);
    }
    g_bWorkerRunning = false;
    return !g_bWorkerStopped;
}

void CTavrelDlg::ClearPreview() {
    m_pPreviewPicture.reset();
    m_bPictureShown = 0;
    m_bPreviewOnKey = 0;
    m_strPreviewFile.clear();
    m_stPicture.SetImage(PictureBytes(), 0, 0);
    m_stPicture.ShowWindow(SW_HIDE);
    m_reText.SetWindowText("");
    m_reText.ShowWindow(SW_SHOW);
    m_btnView.EnableWindow(FALSE);
    InvalidateRect(&m_layout.preview);
}

void CTavrelDlg::ShowEmptyResults(const char* status) {
    m_nSelectedRow = 0;
    m_listFiles.DeleteAllItems();
    m_treeFolders.DeleteAllItems();
    ClearPreview();
    m_strStatusText = status;
    m_stStatus.SetWindowText(m_strStatusText.c_str());
}

