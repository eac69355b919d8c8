/*
 * Paints a push button itself. Once subclassed it is made owner-drawn, and each WM_DRAWITEM draws
 * a rounded outline, a 64-step shaded face, a coloured border while hovered or focused, and the
 * centred caption. Mouse moves arm a hover-and-leave tracking request, and the hover and leave
 * handlers set m_bHovering and invalidate, so the next DrawItem picks the matching look. DrawItem
 * stores the focus and highlight states before choosing a face, because the face and border
 * routines read those fields rather than the draw structure.
 */
#include "controls/XPButton.h"

#include <algorithm>
#include <cstring>

BEGIN_MESSAGE_MAP(CXPButton, CButton)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEHOVER()
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CXPButton::CXPButton() {
    // Each pen is made once and lives as long as the button; the focus pens are wider (3 at the
    // sides, 2 at top and bottom) than the 1-pixel hover pens.
    m_penOutline.CreatePen(PS_INSIDEFRAME, 1, 0x000000);
    m_penHoverLeft.CreatePen(PS_INSIDEFRAME, 1, 0xF0D395);
    m_penHoverRight.CreatePen(PS_INSIDEFRAME, 1, 0xFAD996);
    m_penHoverTop.CreatePen(PS_INSIDEFRAME, 1, 0xFFE197);
    m_penHoverBottom.CreatePen(PS_INSIDEFRAME, 1, 0xFCBCA7);
    m_penFocusLeft.CreatePen(PS_INSIDEFRAME, 3, 0xFCC699);
    m_penFocusRight.CreatePen(PS_INSIDEFRAME, 3, 0xFCBDA2);
    m_penFocusTop.CreatePen(PS_INSIDEFRAME, 2, 0xFFC9A2);
    m_penFocusBottom.CreatePen(PS_INSIDEFRAME, 2, 0xFFC9A2);
}

CXPButton::~CXPButton() = default;

int CXPButton::UseSecondFace() {
    // DrawItem tests for exactly 1, so this value selects DrawSecondFace on every later paint.
    m_bFirstFace = 0;
    return 0;
}

void CXPButton::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    // Without BS_OWNERDRAW the system paints the button itself and DrawItem is never called;
    // setting it here also covers controls bound by data exchange, which are subclassed rather
    // than created.
    ModifyStyle(0, BS_OWNERDRAW);
}

void CXPButton::OnMouseMove(UINT /*flags*/, CPoint /*point*/) {
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        // A 1 ms hover time makes the hover notification follow the first move almost at once; if
        // the request fails, m_bTracking stays 0 and the next move tries again.
        tme.dwHoverTime = 1;
        m_bTracking = ::_TrackMouseEvent(&tme) ? 1 : 0;
    }
    Default();
}

void CXPButton::OnMouseHover(UINT /*flags*/, CPoint /*point*/) {
    m_bHovering = 1;
    Invalidate(TRUE);
}

void CXPButton::OnMouseLeave() {
    m_bHovering = 0;
    // A leave ends the tracking request, so clearing the flag lets the next move inside the button
    // arm a new one.
    m_bTracking = 0;
    Invalidate(FALSE);
}

void CXPButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC* dc = CDC::FromHandle(dis->hDC);
    // Whatever is selected into the DC below is undone by RestoreDC at the end.
    const int saved = dc->SaveDC();
    char text[260] = {};
    GetWindowText(text, static_cast<int>(sizeof(text)));

    CRect rc(dis->rcItem);
    dc->SelectObject(&m_penOutline);
    dc->RoundRect(rc.left, rc.top, rc.right, rc.bottom, 5, 5);

    const UINT state = dis->itemState;
    // Stored before the face is drawn: DrawFirstFace shades by m_bHighlighted and DrawBorder picks
    // its pens by m_bFocused.
    m_bFocused = (state & ODS_FOCUS) ? 1 : 0;
    m_bHighlighted = (state & (ODS_FOCUS | ODS_SELECTED | ODS_DEFAULT)) ? 1 : 0;

    CRect face = rc;
    face.DeflateRect(::GetSystemMetrics(SM_CXEDGE), ::GetSystemMetrics(SM_CYEDGE));
    if (m_bFirstFace == 1)
        DrawFirstFace(dc, face);
    else
        DrawSecondFace(dc, face);
    if (m_bHovering || m_bFocused) DrawBorder(dc, face);

    CFont* font = GetFont();
    CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
    const CSize size = dc->GetTextExtent(text, static_cast<int>(strlen(text)));
    CPoint at = face.CenterPoint();
    at.x -= size.cx / 2;
    at.y -= size.cy / 2;
    // Example: face centre (50,12) and text 40x14 put the text at (30,5), or at (31,6) while
    // pressed, so the caption seems pushed in.
    if (state & ODS_SELECTED) {
        at.x += 1;
        at.y += 1;
    }
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawState(at, size, text, (state & ODS_DISABLED) ? DSS_DISABLED : DSS_NORMAL, TRUE, 0,
                  static_cast<HBRUSH>(nullptr));
    if (oldFont) dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);
    dc->RestoreDC(saved);
}

void CXPButton::FillFace(CDC* dc, const CRect& face, const COLORREF (&colours)[64]) {
    const int height = face.Height();
    if (height <= 0) return;
    CBrush brushes[64];
    for (int i = 0; i < 64; ++i) brushes[i].CreateSolidBrush(colours[i]);
    // Rows are counted in the button's own coordinates, so with the usual
    // 2-pixel edge the face's bottom edge row is painted too.
    for (int y = face.top; y <= height + 2; ++y) {
        CRect row(face.left, y, face.Width() + 2, y + 1);
        // Maps a row to a table entry in proportion to the face height. Example: height 20 and y
        // 10 give entry 10*63/20 = 31; min keeps rows past the height on entry 63.
        dc->FillRect(&row, &brushes[std::min(63, y * 63 / height)]);
    }
}

void CXPButton::DrawFirstFace(CDC* dc, const CRect& face) {
    COLORREF colours[64];
    for (int i = 0; i < 64; ++i) {
        // Example at i = 63 with no hover and no highlight: red and green 255-21 = 234, blue
        // 255-12 = 243.
        const int rg = 255 - (m_bHovering ? i / 4 : i / 3);
        const int b = 255 - (m_bHighlighted ? (m_bHovering ? i / 3 : i / 4) : i / 5);
        colours[i] = RGB(rg, rg, b);
    }
    FillFace(dc, face, colours);
}

void CXPButton::DrawSecondFace(CDC* dc, const CRect& face) {
    COLORREF colours[64];
    // Red falls one step per entry, green by half and blue by a quarter, so entry 63 is RGB(192,
    // 224, 240).
    for (int i = 0; i < 64; ++i) colours[i] = RGB(255 - i, 255 - i / 2, 255 - i / 4);
    FillFace(dc, face, colours);
}

void CXPButton::DrawBorder(CDC* dc, const CRect& face) {
    // Hover takes precedence: a focused button under the mouse gets the hover pens and no focus
    // rectangle.
    const bool focusLook = m_bFocused && !m_bHovering;
    CPen* left = focusLook ? &m_penFocusLeft : &m_penHoverLeft;
    CPen* right = focusLook ? &m_penFocusRight : &m_penHoverRight;
    CPen* top = focusLook ? &m_penFocusTop : &m_penHoverTop;
    CPen* bottom = focusLook ? &m_penFocusBottom : &m_penHoverBottom;
    const int L = face.left, T = face.top, R = face.right, B = face.bottom;

    // The pen and current position are put back afterwards, so the caller's DC state is unchanged.
    const CPoint position = dc->GetCurrentPosition();
    CPen* oldPen = dc->SelectObject(left);
    dc->MoveTo(L, B - 1);
    dc->LineTo(L, T + 1);
    dc->SelectObject(right);
    dc->MoveTo(R - 1, B - 1);
    dc->LineTo(R - 1, T);
    dc->SelectObject(top);
    dc->MoveTo(L - 1, T);
    dc->LineTo(R - 1, T);
    dc->SelectObject(bottom);
    dc->MoveTo(L, B);
    dc->LineTo(R - 1, B);
    dc->SelectObject(oldPen);
    dc->MoveTo(position);

    if (focusLook) dc->DrawFocusRect(&face);
}
