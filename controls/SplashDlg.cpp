/*
 * Shows the start-up picture at its own size and closes with OnOK once the disk-scan flag is set.
 * OnInitDialog starts a 10 ms timer, and each tick checks the flag. The background is filled in
 * one colour. Escape, Enter and the up and down arrows are swallowed before the dialog sees them.
 */
#include "controls/SplashDlg.h"

#include "common/Globals.h"
#include "res/resource.h"

namespace {
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMilliseconds = 10;
} // namespace

BEGIN_MESSAGE_MAP(CSplashDlg, CDialog)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSplashDlg::CSplashDlg(CWnd* parent) : CDialog(IDD_SPLASH, parent) {}

// The picture member goes first, then the dialog: members are destroyed
// before the base.
CSplashDlg::~CSplashDlg() = default;

void CSplashDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BOOL CSplashDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CRect placed;
    GetWindowRect(&placed);
    SetWindowText("Palimor");
    CRect picture(0, 0, kWidth, kHeight);
    ClientToScreen(&picture);
    MoveWindow(&picture);
    MoveWindow(placed.left, placed.top, kWidth, kHeight);
    SetTimer(kPollTimer, kPollMilliseconds);
    return TRUE;
}

void CSplashDlg::OnTimer(UINT_PTR nIDEvent) {
    // An acquire load: if the scan thread sets the flag with a release store, its earlier writes
    // are visible here once this reads true.
    if (g_bDiskScanDone.load(std::memory_order_acquire)) OnOK();
    CDialog::OnTimer(nIDEvent);
}

BOOL CSplashDlg::OnEraseBkgnd(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    rc.InflateRect(3, 3);
    pDC->FillSolidRect(&rc, kBackground);
    return TRUE;
}

// The splash cannot be dismissed from the keyboard.
BOOL CSplashDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        switch (pMsg->wParam) {
        case VK_ESCAPE:
        case VK_RETURN:
        case VK_UP:
        case VK_DOWN:
            // Returning TRUE marks the key as handled, so the dialog never turns Escape or Enter
            // into closing or the arrows into moving focus.
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(pMsg);
}
