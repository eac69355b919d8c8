/*
 * Shows a caption beside a check box on a filled background. SetItem fixes the caption and three
 * rectangles from the label's size before the window exists. OnCreate makes the font and starts a
 * timer, and the timer's first tick creates the box child in the box rectangle. OnPaint fills the
 * whole rectangle and writes the caption in the text rectangle. A press toggles the box before the
 * default click handling runs.
 */
#include "controls/CheckLabel.h"

#include <cstring>

#include "common/BoundedText.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CCheckLabel, CStatic)
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kBoxTimer = 1;
constexpr UINT kBoxPeriod = 10;
constexpr int kBoxSize = 16;
constexpr int kTextLeft = 20;

} // namespace

CCheckLabel::~CCheckLabel() = default;

void CCheckLabel::SetItem(const char* caption, const CRect& rect, COLORREF background) {
    // The caption is the caller's text: it is copied only as far as the field goes.
    CopyBoundedText(m_szCaption, sizeof m_szCaption, caption);
    m_crBackground = background;
    // All three rectangles are in the label's client coordinates; a 200 x 16 rectangle gives whole
    // (0,0,200,16), box (0,0,16,16) and text (20,0,200,16).
    m_rcWhole.SetRect(0, 0, rect.Width(), rect.Height());
    m_rcBox.SetRect(0, 0, kBoxSize, kBoxSize);
    m_rcText.SetRect(kTextLeft, 0, rect.Width(), rect.Height());
}

int CCheckLabel::GetCheck() const { return m_box.m_hWnd ? m_box.GetCheck() : 0; }

void CCheckLabel::SetCheck(bool check) {
    // The state is compared as a bool, so setting the state already shown causes no repaint.
    if (!m_box.m_hWnd || (m_box.GetCheck() != 0) == check) return;
    m_box.SetCheck(check ? 1 : 0, TRUE);
}

int CCheckLabel::OnCreate(LPCREATESTRUCT cs) {
    if (CStatic::OnCreate(cs) == -1) return -1;
    m_font.CreateFont(13, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    // The box is created on the timer's first tick rather than here; the flag makes that tick the
    // only one that creates it.
    m_bBoxPending = 1;
    SetTimer(kBoxTimer, kBoxPeriod, nullptr);
    return 0;
}

void CCheckLabel::OnTimer(UINT_PTR id) {
    if (m_bBoxPending) {
        m_box.Create("", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, m_rcBox, this, 0);
        m_box.ShowWindow(SW_SHOW);
        m_box.SetIcon(IDI_CHECK_ON, IDI_CHECK_OFF);
        m_box.DrawTransparent(TRUE);
        m_box.DrawBorder(FALSE, TRUE);
        m_bBoxPending = 0;
    }
    CStatic::OnTimer(id);
}

void CCheckLabel::OnPaint() {
    CPaintDC dc(this);
    CFont* old = dc.SelectObject(&m_font);
    dc.FillSolidRect(&m_rcWhole, m_crBackground);
    // The length is capped at the field's size, even if the caption has no terminator within it.
    dc.TextOut(m_rcText.left, m_rcText.top, m_szCaption, static_cast<int>(strnlen(m_szCaption, sizeof m_szCaption)));
    dc.SelectObject(old);
}

void CCheckLabel::OnLButtonDown(UINT flags, CPoint point) {
    // The box first: the parent's click handler, reached by the default
    // processing below, already sees the new state.
    if (m_box.m_hWnd) m_box.SetCheck(m_box.GetCheck() ? 0 : 1, TRUE);
    CStatic::OnLButtonDown(flags, point);
}
