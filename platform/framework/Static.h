// CStatic: a static control (text, picture or frame). An owner-drawn static
// (SS_OWNERDRAW) paints in DrawItem.
#pragma once
#include "platform/framework/Wnd.h"

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)

public:
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
        return CWnd::Create("STATIC", text, style, rect, parent, id);
    }
    // Sends STM_SETIMAGE with IMAGE_ICON and returns the previous image handle.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, STM_GETIMAGE, IMAGE_ICON, 0)); }
    // Same as SetIcon, with IMAGE_BITMAP.
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(
            ::SendMessageA(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(::SendMessageA(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0)); }
    // Same as SetIcon, with IMAGE_CURSOR.
    HCURSOR SetCursor(HCURSOR cursor) {
        return reinterpret_cast<HCURSOR>(
            ::SendMessageA(m_hWnd, STM_SETIMAGE, IMAGE_CURSOR, reinterpret_cast<LPARAM>(cursor)));
    }

    // Does nothing here; a subclass overrides it to paint an owner-drawn static.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    // Answers WM_DRAWITEM by calling DrawItem and reports TRUE; every other message goes to CWnd.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
