// CButton: a button control. An owner-drawn button (BS_OWNERDRAW) paints in
// DrawItem, which its parent's WM_DRAWITEM reaches by reflection.
#pragma once
#include "platform/framework/Wnd.h"

class CButton : public CWnd {
    // Records CButton's run-time class, with CWnd as its base, for IsKindOf checks.
    DECLARE_DYNAMIC(CButton)

public:
    BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        // Creates a window of the system BUTTON class through CWnd::Create.
        return CWnd::Create("BUTTON", caption, style, rect, parent, id);
    }
    // Returns the state bits of BM_GETSTATE, such as pressed, checked and focus.
    UINT GetState() const { return static_cast<UINT>(::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetState(BOOL highlight) { ::SendMessageA(m_hWnd, BM_SETSTATE, highlight, 0); }
    int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    // The low word of the window style holds the BS_ type and flags; the high word with the WS_
    // styles is masked off.
    UINT GetButtonStyle() const { return static_cast<UINT>(::GetWindowLongA(m_hWnd, GWL_STYLE)) & 0xFFFF; }
    // With redraw TRUE, the button repaints at once.
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { ::SendMessageA(m_hWnd, BM_SETSTYLE, style, redraw); }
    // Returns the icon the button showed before.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, BM_GETIMAGE, IMAGE_ICON, 0)); }
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(
            ::SendMessageA(m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(::SendMessageA(m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0)); }

    // The base version draws nothing, so an owner-drawn subclass must override it or the button
    // stays unpainted.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
