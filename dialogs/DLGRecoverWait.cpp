/*
 * Mirrors the engine's own progress in a bar: a 10 ms timer reads the engine's done and total
 * values through CDlgMultyProcess::ComputeProgress. The first tick that finds g_bWorkerRunning
 * clear ends the dialog.
 */
#include "dialogs/DLGRecoverWait.h"

#include "common/Globals.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DlgMultyProcess.h"

BEGIN_MESSAGE_MAP(CDLGRecoverWait, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {
constexpr UINT_PTR kTimer = 1;
constexpr DWORD kLastLook = 500;  // the full bar stays this long before the dialog goes
} // namespace

CDLGRecoverWait::CDLGRecoverWait(CWnd* parent) : CDialog(IDD_RECOVER_WAIT, parent) {}

void CDLGRecoverWait::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_WAIT_PROGRESS, m_progress);
}

BOOL CDLGRecoverWait::OnInitDialog() {
    CDialog::OnInitDialog();
    m_bEnded = false;
    m_progress.SetRange(0, 100);
    SetTimer(kTimer, 10);
    return TRUE;
}

void CDLGRecoverWait::OnTimer(UINT_PTR id) {
    if (m_bEnded) return;
    // 0 % while the engine has not set its total.
    m_progress.SetPos(
        CDlgMultyProcess::ComputeProgress(g_qwEngineProgressDone.load(), g_qwEngineProgressTotal.load()).percent);
    // The timer is killed and m_bEnded is set so no tick runs again; the full bar is then painted
    // before Sleep holds the thread for 500 ms, during which no message is handled.
    if (!g_bWorkerRunning.load()) {
        m_progress.SetPos(100);
        m_progress.UpdateWindow();
        m_bEnded = true;
        KillTimer(kTimer);
        ::Sleep(kLastLook);
        OnOK();
        return;
    }
    CDialog::OnTimer(id);
}

BOOL CDLGRecoverWait::PreTranslateMessage(MSG* msg) {
    if (IsSwallowedDialogKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
