#include "dialogs/DLGAssaistmain.h"

CDLGAssaistmain::CDLGAssaistmain(CWnd* parent) : CDialog(IDD_ASSAIST_MAIN, parent) {}

CDLGAssaistmain::~CDLGAssaistmain() = default;

int CDLGAssaistmain::ShowPanelItem(int, int) { return 1; }

void CDLGAssaistmain::ShowTipsBeforeScan() {}

void CDLGAssaistmain::ShowTipsAfterQuickScan() {}

void CDLGAssaistmain::ShowTipsAfterFullScan() {}

void CDLGAssaistmain::ShowTipsAfterDeepScan() {}

int CDLGAssaistmain::EnablePanel(BOOL enable) {
    m_bPanelEnabled = enable;
    return 1;
}

// A modeless frame: Escape and Enter would end it as if it were modal.
BOOL CDLGAssaistmain::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
