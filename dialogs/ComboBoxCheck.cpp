/*
 * Paints a drop-down combo box's face itself and keeps the keyboard away from it. OnPaint covers
 * the whole client area with DrawFace, so erasing is skipped, and the arrow icon comes from
 * FaceIcon, which reads the dropped flag set by SetDropped and the hover flag set by the mouse
 * handlers. The item-drawing and selection-change handlers are empty.
 */
#include "dialogs/ComboBoxCheck.h"

#include "res/resource.h"

IMPLEMENT_DYNAMIC(CComboBoxCheck, CComboBox)

BEGIN_MESSAGE_MAP(CComboBoxCheck, CComboBox)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_CONTROL_REFLECT(CBN_SELCHANGE, OnSelChange)
END_MESSAGE_MAP()

CComboBoxCheck::CComboBoxCheck() {
    m_hNullBrush = static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    m_penUnused.CreatePen(PS_SOLID, 1, 0xD01FA0);
    // Owned by this object and deleted in the destructor.
    m_pWhiteBrush = new CBrush(0xFFFFFF);
    m_font.CreateFont(14, 0, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
}

CComboBoxCheck::~CComboBoxCheck() { delete m_pWhiteBrush; }

void CComboBoxCheck::SetDropped(uint8_t dropped) {
    m_bDropped = dropped;
    // Opening the list clears the tracking flag; the next mouse move sets it again.
    if (dropped) m_bTracking = 0;
}

void CComboBoxCheck::ResetState() {
    m_bDropped = 0;
    m_bTracking = 0;
}

UINT CComboBoxCheck::FaceIcon() const {
    // An open list takes precedence over hover.
    if (m_bDropped) return IDI_COMBO_OPEN;
    return m_bHover ? IDI_COMBO_HOVER : IDI_COMBO_ARROW;
}

BOOL CComboBoxCheck::PreTranslateMessage(MSG* msg) {
    // Neither typing into the field nor moving through the list by keys.
    if (msg->message == WM_KEYDOWN && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) return TRUE;
    return CComboBox::PreTranslateMessage(msg);
}

void CComboBoxCheck::DrawItem(LPDRAWITEMSTRUCT) {}

void CComboBoxCheck::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    // Used only when the system asks for item sizes.
    mis->itemHeight = 30;
    mis->itemWidth = 400;
}

void CComboBoxCheck::DrawFace(CDC* dc, const CRect& c) {
    dc->FillSolidRect(&c, 0xFFFFFF);
    HICON icon = static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(FaceIcon()), IMAGE_ICON, 16, 16, 0));
    if (icon) {
        ::DrawIconEx(dc->GetSafeHdc(), c.right - 19, c.top + 3, icon, 16, 16, 0, nullptr, DI_NORMAL);
        ::DestroyIcon(icon);
    }
    CBrush frame(0xE3B9A4);
    dc->FrameRect(&c, &frame);
    // The dialog's background in the corners makes the frame look bevelled.
    constexpr COLORREF kDialogBack = 0xF8F8F8;
    // Set after the frame, so these overwrite its four corner pixels.
    dc->SetPixel(c.left, c.top, kDialogBack);
    dc->SetPixel(c.right - 1, c.top, kDialogBack);
    dc->SetPixel(c.left, c.bottom - 1, kDialogBack);
    dc->SetPixel(c.right - 1, c.bottom - 1, kDialogBack);
}

void CComboBoxCheck::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    DrawFace(&dc, c);
}

// DrawFace paints every pixel, so skipping the erase avoids flicker.
BOOL CComboBoxCheck::OnEraseBkgnd(CDC*) { return TRUE; }

void CComboBoxCheck::OnMouseMove(UINT flags, CPoint point) {
    m_bHover = 1;
    m_bTracking = 1;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    // Each move renews the leave request; the leave handler clears m_bHover, which FaceIcon reads
    // at the next paint.
    track.dwHoverTime = 0;
    ::TrackMouseEvent(&track);
    CComboBox::OnMouseMove(flags, point);
}

void CComboBoxCheck::OnMouseLeave() { m_bHover = 0; }

void CComboBoxCheck::OnLButtonDown(UINT flags, CPoint point) {
    m_bPressed = 1;
    CComboBox::OnLButtonDown(flags, point);
}

void CComboBoxCheck::OnLButtonUp(UINT flags, CPoint point) {
    m_bPressed = 0;
    CComboBox::OnLButtonUp(flags, point);
}

void CComboBoxCheck::OnSelChange() {}
