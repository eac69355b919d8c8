#include "platform/kits/HyperLink.h"

#include "platform/ShellOpenSeam.h"
#include "platform/framework/DC.h"

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
    ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_SETCURSOR()
    ON_WM_ENABLE()
    ON_MESSAGE(WM_SETTEXT, OnSetText)
    ON_MESSAGE(WM_SETFONT, OnSetFont)
END_MESSAGE_MAP()

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink() = default;

void CHyperLink::PreSubclassWindow() {
    // A static without SS_NOTIFY is transparent to the mouse: it would never
    // see the click.
    ModifyStyle(0, SS_NOTIFY);
    m_baseFont = reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
    CStatic::PreSubclassWindow();
    ApplyFont();
}

void CHyperLink::SetUnderline(BOOL underline) {
    m_underline = underline ? TRUE : FALSE;
    if (m_hWnd) ApplyFont();
}

void CHyperLink::ApplyFont() {
    LOGFONTA lf{};
    HGDIOBJ base = m_baseFont ? static_cast<HGDIOBJ>(m_baseFont) : ::GetStockObject(DEFAULT_GUI_FONT);
    if (!::GetObjectA(base, sizeof lf, &lf)) return;
    lf.lfUnderline = static_cast<BYTE>(m_underline);
    // The old copy stays alive until the label has the new one.
    CFont old;
    if (m_font.m_hObject) old.Attach(m_font.Detach());
    m_font.CreateFontIndirect(&lf);
    // Straight to the static itself: OnSetFont is for fonts from the owner.
    DefWindowProc(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.m_hObject), FALSE);
    RepaintBehind();
}

HBRUSH CHyperLink::CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(m_visited ? kVisitedColour : kLinkColour);
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void CHyperLink::OnClicked() {
    if (m_url.IsEmpty()) return;
    if (plm::OpenWithShell(GetParent() ? GetParent()->m_hWnd : nullptr, m_url, SW_SHOW)) {
        m_visited = TRUE;
        RepaintBehind();
    }
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
    ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
    return TRUE;
}

LRESULT CHyperLink::OnSetText(WPARAM, LPARAM) {
    LRESULT result = Default();
    RepaintBehind();
    return result;
}

LRESULT CHyperLink::OnSetFont(WPARAM wParam, LPARAM) {
    // A new font from the owner becomes the base of the label's own copy.
    m_baseFont = reinterpret_cast<HFONT>(wParam);
    ApplyFont();
    return 0;
}

void CHyperLink::OnEnable(BOOL) {
    Default();
    RepaintBehind();
}

void CHyperLink::RepaintBehind() {
    if (!m_hWnd) return;
    HWND parent = ::GetParent(m_hWnd);
    if (!parent) {
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return;
    }
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    ::RedrawWindow(parent, &rc, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}
