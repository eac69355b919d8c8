/*
 * Turns an existing dialog control into a draggable vertical splitter bar. BindWithControl
 * subclasses the control and gives it SS_NOTIFY so it sees the mouse; OnSetCursor shows the sizing
 * cursor, and OnLButtonDown runs its own message loop while the bar is held, drawing an XOR ghost
 * of the bar on the parent. On release the bar is moved, RecalcLayout stretches the attached panes
 * up to it and the parent is told the distance. GetDragLimits turns the minimum widths and the
 * panes' outer edges into the rectangle the cursor is confined to.
 */
#include "controls/xSplitterWnd.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CxSplitterWnd, CWnd)
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

namespace {

// Inverts `rect` of `dc` through a halftone pattern; a second call with the
// same rectangle puts the pixels back.
void InvertHalftone(HDC dc, const CRect& rect) {
    static const WORD kPattern[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
    // PATINVERT XORs the pattern into the DC, which is why a repeat call restores the pixels;
    // brush and bitmap are freed on every path.
    HBITMAP pattern = ::CreateBitmap(8, 8, 1, 1, kPattern);
    HBRUSH brush = pattern ? ::CreatePatternBrush(pattern) : nullptr;
    if (brush) {
        HGDIOBJ old = ::SelectObject(dc, brush);
        ::PatBlt(dc, rect.left, rect.top, rect.Width(), rect.Height(), PATINVERT);
        ::SelectObject(dc, old);
        ::DeleteObject(brush);
    }
    if (pattern) ::DeleteObject(pattern);
}

} // namespace

CxSplitterWnd::CxSplitterWnd() = default;

CxSplitterWnd::~CxSplitterWnd() {
    // Hands the control back to its own window procedure before this object goes away.
    if (m_hWnd) UnsubclassWindow();
}

int CxSplitterWnd::BindWithControl(CWnd* parent, int id) {
    m_pParent = parent;
    m_nBarId = id;
    m_nMinLeft = 10;
    m_nMinRight = 10;
    if (m_hWnd) UnsubclassWindow();
    // A static control without SS_NOTIFY lets clicks fall through to the parent, so the bar would
    // never see them. The result is 1 even when subclassing fails.
    if (parent && SubclassDlgItem(static_cast<UINT>(id), parent)) ModifyStyle(0, SS_NOTIFY);
    return 1;
}

void CxSplitterWnd::Unbind() {
    m_aLeftPanes.clear();
    m_aRightPanes.clear();
    if (m_hWnd) UnsubclassWindow();
}

void CxSplitterWnd::SetMinWidth(int left, int right) {
    m_nMinLeft = left;
    m_nMinRight = right;
}

int CxSplitterWnd::AttachAsLeftPane(int id) {
    m_aLeftPanes.push_back(id);
    return 1;
}

int CxSplitterWnd::AttachAsRightPane(int id) {
    m_aRightPanes.push_back(id);
    return 1;
}

bool CxSplitterWnd::PaneScreenRect(int id, CRect* rect) const {
    HWND pane = m_pParent ? ::GetDlgItem(m_pParent->m_hWnd, id) : nullptr;
    return pane && ::GetWindowRect(pane, rect);
}

void CxSplitterWnd::RecalcLayout() {
    if (!m_hWnd || !m_pParent || !m_pParent->m_hWnd) return;
    CRect bar;
    GetWindowRect(&bar);
    m_pParent->ScreenToClient(&bar);
    auto fit = [&](int id, bool left) {
        CRect pane;
        if (!PaneScreenRect(id, &pane)) return;
        m_pParent->ScreenToClient(&pane);
        // Only the inner edge moves: a left pane keeps its left edge and ends one pixel before the
        // bar, a right pane starts one pixel after it.
        if (left) pane.right = bar.left - 1;
        else pane.left = bar.right + 1;
        ::MoveWindow(::GetDlgItem(m_pParent->m_hWnd, id), pane.left, pane.top, pane.Width(), pane.Height(), FALSE);
    };
    for (int id : m_aLeftPanes) fit(id, true);
    for (int id : m_aRightPanes) fit(id, false);
    // Panes are moved without repainting; this single invalidation repaints them all.
    m_pParent->Invalidate(TRUE);
}

bool CxSplitterWnd::GetDragLimits(CPoint press, CRect* cursorClip) const {
    if (!m_hWnd || !m_pParent || !m_pParent->m_hWnd) return false;
    CRect bar, client;
    GetWindowRect(&bar);
    m_pParent->GetClientRect(&client);
    m_pParent->ClientToScreen(&client);
    int lo = client.left + m_nMinLeft;
    int hi = client.right - m_nMinRight;
    CRect pane;
    for (int id : m_aLeftPanes)
        if (PaneScreenRect(id, &pane)) lo = std::max(lo, static_cast<int>(pane.left) + m_nMinLeft);
    for (int id : m_aRightPanes)
        if (PaneScreenRect(id, &pane)) hi = std::min(hi, static_cast<int>(pane.right) - m_nMinRight);
    if (lo >= hi) {
        ::OutputDebugStringA("No room to drag the x-splitter bar\n");
        return false;
    }
    // Example: client 0..400 on screen, minimums 10, bar 4 wide, press.x 2: lo 10, hi 390, clip x
    // 12..389, so the bar's left edge ranges 10..386 and its right edge stops at 390. Vertically
    // the cursor is held to the bar's rows.
    if (cursorClip) *cursorClip = CRect(lo + press.x, bar.top, hi - (bar.Width() - press.x) + 1, bar.bottom);
    return true;
}

BOOL CxSplitterWnd::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(::LoadCursor(nullptr, IDC_SIZEWE));
    return TRUE;
}

void CxSplitterWnd::OnLButtonDown(UINT, CPoint point) {
    if (::GetCapture() || !m_pParent) return;
    CRect clip;
    if (!GetDragLimits(point, &clip)) return;
    ::ClipCursor(&clip);
    SetCapture();

    HWND parent = m_pParent->m_hWnd;
    HDC dc = ::GetDC(parent);
    CRect start;
    GetWindowRect(&start);
    m_pParent->ScreenToClient(&start);
    // The confinement keeps the real cursor inside the limits; moves that did
    // not come from it (or a system that does not confine) are held to the
    // same limits: the bar's left edge stays within [lo, hi - width].
    CRect screenBar;
    GetWindowRect(&screenBar);
    // These reduce to lo minus the bar's left and hi minus width minus the bar's left: the cursor
    // clip's limits as shifts from the press.
    const int lowestDx = static_cast<int>(clip.left - point.x - screenBar.left);
    const int highestDx = static_cast<int>(clip.right - 1 - point.x - screenBar.left);
    CRect last = start;
    int dx = 0;
    InvertHalftone(dc, last);

    for (;;) {
        // Ends the drag if another window took the capture.
        if (::GetCapture() != m_hWnd) break;
        MSG msg;
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The thread is ending: leave the quit for the loop that owns it.
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Button-up and right-button-down end the drag and are consumed, not dispatched.
        if (msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONDOWN) break;
        if (msg.message == WM_KEYDOWN) {
            if (msg.wParam == VK_ESCAPE) break;
            continue;
        }
        if (msg.message == WM_MOUSEMOVE) {
            // Captured moves carry bar client coordinates, which may be negative, so the low word
            // is read as signed before taking the offset from the press.
            const int x = static_cast<short>(LOWORD(msg.lParam));
            dx = std::clamp(x - static_cast<int>(point.x), lowestDx, highestDx);
            CRect next = start;
            next.OffsetRect(dx, 0);
            // Redraws only when the shift changed: the old ghost is XORed away before the new one
            // is drawn.
            if (next != last) {
                InvertHalftone(dc, last);
                InvertHalftone(dc, next);
                last = next;
            }
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }

    InvertHalftone(dc, last);
    ::ReleaseDC(parent, dc);
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    ::ClipCursor(nullptr);

    // A drag that ended where it started, or a bar destroyed during the loop, changes nothing.
    if (dx == 0 || !m_hWnd) return;
    // last is in parent client coordinates, which is what MoveWindow on a child expects.
    MoveWindow(last.left, last.top, last.Width(), last.Height(), FALSE);
    RecalcLayout();
    ::SendMessageA(parent, kNotifyMoved, static_cast<WPARAM>(dx), static_cast<LPARAM>(m_nBarId));
}
