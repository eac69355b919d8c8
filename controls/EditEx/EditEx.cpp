/*
 * Two edit subclasses that only change how an edit looks. CEditEx keeps two flags, focused and
 * hot. Gaining focus sets both. While unfocused, the first mouse move captures the mouse, so a
 * later move outside the client area can clear hot and release the capture. Each change
 * invalidates the control, and the reflected colour message then picks the matching background
 * colour and brush. After the edit paints itself, a black frame is drawn around the client area in
 * window coordinates. CEditDiskPicBk paints only a sunken frame in its client area.
 */
#include "controls/EditEx/EditEx.h"

namespace {
constexpr COLORREF kHotColour = 0xFFFFFF;
constexpr COLORREF kColdColour = 0xFAFAFA;
} // namespace

BEGIN_MESSAGE_MAP(CEditEx, CEdit)
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_MOUSEMOVE()
    ON_WM_CTLCOLOR_REFLECT()
    ON_CONTROL_REFLECT(EN_VSCROLL, OnVScrollNotify)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CEditEx::CEditEx() {
    // Both brushes live as long as the control and are handed out by CtlColor, which returns their
    // handles on every colour message.
    m_brWhite.CreateSolidBrush(kHotColour);
    m_brLight.CreateSolidBrush(kColdColour);
}

CEditEx::~CEditEx() = default;

void CEditEx::OnSetFocus(CWnd* oldWnd) {
    CEdit::OnSetFocus(oldWnd);
    m_bFocused = 1;
    m_bHot = 1;
    Invalidate();
}

void CEditEx::OnKillFocus(CWnd* newWnd) {
    CEdit::OnKillFocus(newWnd);
    m_bFocused = 0;
    m_bHot = 0;
    Invalidate();
}

void CEditEx::OnMouseMove(UINT flags, CPoint point) {
    CEdit::OnMouseMove(flags, point);
    // With the focus the edit stays hot, so mouse tracking is skipped.
    if (m_bFocused) return;
    if (::GetCapture() != m_hWnd) {
        m_bHot = 1;
        SetCapture();
        Invalidate();
        return;
    }
    CRect c;
    GetClientRect(&c);
    // Under capture, moves arrive even outside the window; the first one outside the client
    // rectangle ends the hot state.
    if (!c.PtInRect(point)) {
        m_bHot = 0;
        Invalidate();
        ::ReleaseCapture();
    }
}

HBRUSH CEditEx::CtlColor(CDC* dc, UINT) {
    dc->SetBkColor(m_bHot ? kHotColour : kColdColour);
    return static_cast<HBRUSH>((m_bHot ? m_brWhite : m_brLight).GetSafeHandle());
}

void CEditEx::OnVScrollNotify() {
    // Looked up at run time: the 32-bit import library lacks the entry.
    using InitializeFlatSBProc = BOOL(WINAPI*)(HWND);
    // Nothing happens unless comctl32 is already loaded in the process; the call repeats on every
    // vertical-scroll notification.
    HMODULE comctl = ::GetModuleHandleA("comctl32.dll");
    if (!comctl) return;
    auto init = reinterpret_cast<InitializeFlatSBProc>(
        reinterpret_cast<void*>(::GetProcAddress(comctl, "InitializeFlatSB")));
    if (init) init(m_hWnd);
}

CRect CEditEx::FrameRect() const {
    CRect c;
    GetClientRect(&c);
    // In window coordinates: a client device context would clip a frame
    // drawn outside the client area away.
    CRect window;
    GetWindowRect(&window);
    CPoint origin(0, 0);
    ClientToScreen(&origin);
    // Example: a window at screen (100, 50) with its client origin at screen (102, 52) shifts the
    // client rectangle by (2, 2). Inflating it then puts the frame one pixel outside the client
    // area on each side.
    c.OffsetRect(origin.x - window.left, origin.y - window.top);
    c.InflateRect(1, 1);
    return c;
}

void CEditEx::OnPaint() {
    // The edit paints itself first, so the frame drawn afterwards is not covered.
    Default();
    CWindowDC dc(this);
    CBrush black(COLORREF{0x000000});
    const CRect frame = FrameRect();
    dc.FrameRect(&frame, &black);
}

BEGIN_MESSAGE_MAP(CEditDiskPicBk, CEdit)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CEditDiskPicBk::CEditDiskPicBk() = default;

CEditDiskPicBk::~CEditDiskPicBk() = default;

void CEditDiskPicBk::DrawSunkenFrame(CDC* dc, const CRect& c) {
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    struct Pair {
        COLORREF colour;
        POINT from, to1, to2;
    };
    const Pair pairs[] = {
        {0xC8D0D4, {L, T}, {R, T}, {L, B}},
        {0x808080, {L + 1, T + 1}, {R - 1, T + 1}, {L + 1, B - 1}},
        {0x404040, {L + 2, T + 2}, {R - 2, T + 2}, {L + 2, B - 2}},
        {0xC8D0D4, {R, B}, {R, T}, {L, B}},
        {0xFFFFFF, {R - 1, B - 1}, {R - 1, T + 1}, {L + 1, B - 1}},
        {0xC8D0D4, {R - 2, B - 2}, {R - 2, T + 2}, {L + 2, B - 2}},
    };
    // Each entry draws two lines from one point. The first three follow the top and left edges,
    // each one pixel further inward; the last three start from the opposite corner along the
    // bottom and right edges.
    for (const Pair& p : pairs) {
        CPen pen;
        pen.CreatePen(PS_SOLID, 1, p.colour);
        // The pen is deselected before it is destroyed at the end of each pass, since a GDI object
        // must not be deleted while selected.
        CPen* old = dc->SelectObject(&pen);
        dc->MoveTo(p.from);
        dc->LineTo(p.to1);
        dc->MoveTo(p.from);
        dc->LineTo(p.to2);
        dc->SelectObject(old);
    }
}

void CEditDiskPicBk::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    DrawSunkenFrame(&dc, c);
}
