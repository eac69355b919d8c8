/*
 * Wraps the common-controls tooltip window. Create makes a topmost popup of the tooltip class.
 * Each tool method fills a TOOLINFOA through FillInToolInfo and sends the matching ANSI message. A
 * tool is named either by a window (id 0, flagged TTF_IDISHWND with the window's parent as owner)
 * or by a nonzero id within a window. Adding, updating, deleting or reading a tool only finds it
 * when called with the same window and id it was added with.
 */
#include "platform/framework/ToolTipCtrl.h"

#include "platform/framework/AfxGlobals.h"

#include <vector>

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    BOOL ok = CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr, nullptr);
    // The window is created with WS_EX_TOPMOST and then placed at the top of the topmost band
    // again, with its position, size and activation left alone.
    if (ok) ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return ok;
}

void CToolTipCtrl::FillInToolInfo(TOOLINFOA& info, CWnd* wnd, UINT_PTR toolId) const {
    info = TOOLINFOA{};
    // The size of the structure the system's common controls of this era know.
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    HWND hWnd = wnd ? wnd->m_hWnd : nullptr;
    if (toolId == 0) {
        // For a whole-window tool the window's parent is the owner and the window handle itself
        // serves as the id.
        info.hwnd = ::GetParent(hWnd);
        info.uFlags = TTF_IDISHWND;
        info.uId = reinterpret_cast<UINT_PTR>(hWnd);
    } else {
        info.hwnd = hWnd;
        info.uId = toolId;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCSTR text, LPCRECT rect, UINT_PTR toolId) {
    TOOLINFOA info;
    FillInToolInfo(info, wnd, toolId);
    if (rect) info.rect = *rect;
    // TTF_SUBCLASS lets the control watch the tool window's mouse messages itself, without relying
    // on RelayEvent.
    info.uFlags |= TTF_SUBCLASS;
    info.lpszText = const_cast<LPSTR>(text);
    info.hinst = nullptr;
    return static_cast<BOOL>(::SendMessageA(m_hWnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, LPCRECT rect, UINT_PTR toolId) {
    CString text;
    // If the string is missing, text stays empty and the tool is still added with that empty text.
    text.LoadString(textId);
    return AddTool(wnd, text, rect, toolId);
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOA info;
    FillInToolInfo(info, wnd, toolId);
    ::SendMessageA(m_hWnd, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCSTR text, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOA info;
    FillInToolInfo(info, wnd, toolId);
    info.lpszText = const_cast<LPSTR>(text);
    ::SendMessageA(m_hWnd, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR toolId) const {
    TOOLINFOA info;
    FillInToolInfo(info, wnd, toolId);
    std::vector<char> buf(1024);
    info.lpszText = buf.data();
    ::SendMessageA(m_hWnd, TTM_GETTEXTA, 0, reinterpret_cast<LPARAM>(&info));
    // The text is copied into the CString before buf goes out of scope.
    text = buf.data();
}
