// CToolTipCtrl: a tooltip control. A window with tips hands it its mouse
// messages through RelayEvent (usually from PreTranslateMessage).
#pragma once
#include "platform/framework/Wnd.h"

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)

public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tip for the whole of `wnd` (rect null, id 0) or for a rectangle of it.
    BOOL AddTool(CWnd* wnd, LPCSTR text = LPSTR_TEXTCALLBACKA, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    BOOL AddTool(CWnd* wnd, UINT textId, LPCRECT rect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* wnd, UINT_PTR toolId = 0);
    void UpdateTipText(LPCSTR text, CWnd* wnd, UINT_PTR toolId = 0);
    void GetText(CString& text, CWnd* wnd, UINT_PTR toolId = 0) const;
    int GetToolCount() const { return static_cast<int>(::SendMessageA(m_hWnd, TTM_GETTOOLCOUNT, 0, 0)); }
    void Activate(BOOL activate) { ::SendMessageA(m_hWnd, TTM_ACTIVATE, activate, 0); }
    void RelayEvent(LPMSG msg) { ::SendMessageA(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void SetDelayTime(UINT delay) { ::SendMessageA(m_hWnd, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(delay, 0)); }
    void SetDelayTime(DWORD which, int delay) { ::SendMessageA(m_hWnd, TTM_SETDELAYTIME, which, MAKELPARAM(delay, 0)); }
    int SetMaxTipWidth(int width) { return static_cast<int>(::SendMessageA(m_hWnd, TTM_SETMAXTIPWIDTH, 0, width)); }
    void SetTipBkColor(COLORREF color) { ::SendMessageA(m_hWnd, TTM_SETTIPBKCOLOR, color, 0); }
    void SetTipTextColor(COLORREF color) { ::SendMessageA(m_hWnd, TTM_SETTIPTEXTCOLOR, color, 0); }
    void Pop() { ::SendMessageA(m_hWnd, TTM_POP, 0, 0); }

private:
    void FillInToolInfo(TOOLINFOA& info, CWnd* wnd, UINT_PTR toolId) const;
};
