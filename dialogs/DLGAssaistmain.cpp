/*
 * Hosts the assistant panel in a frame with a painted 74-pixel header. OnInitDialog creates the
 * panel as a child dialog and places it under the header; each operation the main window calls is
 * forwarded to the panel and does nothing while the panel is missing. Moving or resizing the frame
 * re-places the panel through PlacePanel, and a press on the frame's own client area drags it.
 */
#include "dialogs/DLGAssaistmain.h"

#include "controls/TitleBanner.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DlgAssaist.h"

BEGIN_MESSAGE_MAP(CDLGAssaistmain, CDialog)
    ON_WM_PAINT()
    ON_WM_MOVE()
    ON_WM_MOVING()
    ON_WM_SIZE()
    ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CDLGAssaistmain::CDLGAssaistmain(CWnd* parent) : CDialog(IDD_ASSAIST_MAIN, parent) {}

CDLGAssaistmain::~CDLGAssaistmain() {
    // The panel's window is destroyed before the object is deleted.
    if (m_pPanel && m_pPanel->m_hWnd) m_pPanel->DestroyWindow();
    delete m_pPanel;
}

BOOL CDLGAssaistmain::OnInitDialog() {
    CDialog::OnInitDialog();
    m_pPanel = new CDlgAssaist(this);
    // If the panel cannot be created the frame still opens without one, and the forwarding
    // operations then do nothing.
    if (!m_pPanel->Create(IDD_ASSAIST, this)) {
        delete m_pPanel;
        m_pPanel = nullptr;
        return TRUE;
    }
    // A main window set before the panel existed reaches it here.
    m_pPanel->SetMainWindow(m_hMainWnd);
    m_pPanel->ShowWindow(SW_SHOW);
    CRect client;
    GetClientRect(&client);
    // This first placement spans the whole client width; later ones use PlacePanel's fixed width.
    m_pPanel->MoveWindow(CRect(client.left, client.top + kHeaderHeight, client.right, client.bottom), TRUE);
    // Until this flag is set PlacePanel does nothing, so moves and sizes during creation leave the
    // panel alone.
    m_bPanelPlaced = 1;
    return TRUE;
}

int CDLGAssaistmain::ShowPanelItem(int id, int showCommand) {
    // Ids the panel does not have are ignored; the result is 1 either way.
    if (m_pPanel && m_pPanel->m_hWnd)
        if (CWnd* control = m_pPanel->GetDlgItem(id)) control->ShowWindow(showCommand);
    return 1;
}

void CDLGAssaistmain::ShowTipsBeforeScan() {
    if (m_pPanel && m_pPanel->m_hWnd) m_pPanel->LayoutStart();
}

void CDLGAssaistmain::ShowTipsAfterQuickScan() {
    if (m_pPanel && m_pPanel->m_hWnd) m_pPanel->LayoutQuickScan();
}

void CDLGAssaistmain::ShowTipsAfterFullScan() {
    if (m_pPanel && m_pPanel->m_hWnd) m_pPanel->LayoutFullScan();
}

void CDLGAssaistmain::ShowTipsAfterDeepScan() {
    if (m_pPanel && m_pPanel->m_hWnd) m_pPanel->LayoutDeepScan();
}

int CDLGAssaistmain::EnablePanel(BOOL enable) {
    if (m_pPanel) m_pPanel->SetEnabled(enable);
    return 1;
}

BOOL CDLGAssaistmain::IsPanelEnabled() const { return m_pPanel && m_pPanel->IsPanelEnabled(); }

void CDLGAssaistmain::SetMainWindow(HWND main) {
    m_hMainWnd = main;
    if (m_pPanel) m_pPanel->SetMainWindow(main);
}

// A modeless frame: Escape and Enter would end it as if it were modal.
BOOL CDLGAssaistmain::PreTranslateMessage(MSG* msg) {
    if (IsSwallowedDialogKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDLGAssaistmain::OnMove(int x, int y) {
    CDialog::OnMove(x, y);
    PlacePanel();
}

// A frame resized where it stands gets no move, but its panel must still
// fill the height under the header.
void CDLGAssaistmain::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    PlacePanel();
}

void CDLGAssaistmain::PlacePanel() {
    if (!m_bPanelPlaced || !m_pPanel || !m_pPanel->m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    // Example: a client area 300 by 500 puts the panel at (0,74)-(195,500).
    m_pPanel->MoveWindow(CRect(0, client.top + kHeaderHeight, kPanelWidthAfterMove, client.bottom), TRUE);
}

void CDLGAssaistmain::OnMoving(UINT side, LPRECT rect) { CDialog::OnMoving(side, rect); }

// The whole client area (the header; the panel answers for itself) drags the frame.
LRESULT CDLGAssaistmain::OnNcHitTest(CPoint point) {
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    // HTCAPTION makes the system treat a press here as one on a title bar and move the frame.
    if (client.PtInRect(point)) return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

void CDLGAssaistmain::OnPaint() {
    CPaintDC dc(this);
    CRect C;
    GetClientRect(&C);
    CDC memDC;
    CBitmap picture;
    picture.LoadBitmap(IDB_VSCROLL_UP);
    const CRect icon(C.left + 6, C.top + 8, C.left + 38, C.top + 40);
    auto band = [&](int top, int bottom, COLORREF c1, COLORREF c2, int type) {
        g_TitleBanner.Draw(&dc, &memDC, CRect(C.left, C.top + top, C.right, C.top + bottom), icon, &picture,
                           CString(), CString(), C.left, c1, c2, type, 1, 1);
    };
    g_TitleBanner.SetLightText(1);
    // Two bands fill header rows 0-16 and 16-72 before the header bitmap is laid over them.
    band(0, 16, 0xD2A57A, 0xCE9E7A, 1);
    band(16, 72, 0xC38850, 0xB17235, 3);

    CBitmap header;
    if (header.LoadBitmap(IDB_ASSISTANT_HEADER)) {
        CDC headerDC;
        headerDC.CreateCompatibleDC(&dc);
        CBitmap* old = headerDC.SelectObject(&header);
        // The bitmap covers the header inset by 2 pixels, rows 2 to 70; if it does not load, the
        // bands show there instead.
        dc.BitBlt(C.left + 2, C.top + 2, C.Width() - 4, 68, &headerDC, 0, 0, SRCCOPY);
        headerDC.SelectObject(old);
    }
    // A 2-pixel band closes the header at rows 72-74.
    band(72, 74, 0xDAA42B, 0x745715, 2);

    dc.SetTextColor(0xFAFAFA);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(10, 10, CString("数据恢复助手"));

    const int top = C.top;
    const int bottom = C.top + kHeaderHeight;
    // An outer and an inner 1-pixel line down each side of the header, then two along the top, the
    // outer one drawn last so it covers the corners.
    dc.FillSolidRect(C.left, top, 1, bottom - top, 0x404040);
    dc.FillSolidRect(C.left + 1, top, 1, bottom - top, 0xD0A27A);
    dc.FillSolidRect(C.right - 1, top, 1, bottom - top, 0x404040);
    dc.FillSolidRect(C.right - 2, top, 1, bottom - top, 0xE3C9B0);
    dc.FillSolidRect(C.left + 1, C.top + 1, C.Width() - 2, 1, 0xE9D3C0);
    dc.FillSolidRect(C.left, C.top, C.Width(), 1, 0x404040);
}
