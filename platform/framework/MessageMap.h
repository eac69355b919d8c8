// Message maps: a class lists the messages it handles between
// BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(); the class declaration
// holds DECLARE_MESSAGE_MAP(). Handlers are named without class and "&":
//     ON_BN_CLICKED(IDC_SCAN, OnScan)        // void OnScan()
//     ON_MESSAGE(WM_APP + 1, OnWorkerDone)    // LRESULT OnWorkerDone(WPARAM, LPARAM)
// Each entry checks its handler's signature at compile time. Lookup walks the
// class's map, then its base's, and the first match handles the message.
#pragma once
#include "platform/framework/AfxWin32.h"

class CCmdTarget;

// What a handler thunk receives for one message.
struct AFX_MSGCALL {
    UINT message;
    WPARAM wParam;
    // Passed through raw; each thunk decodes them for its handler, for example the mouse point
    // from lParam.
    LPARAM lParam;
    UINT nID;           // control or command id (commands and notifications)
    LRESULT* pResult;   // where the message's result goes
};

// Returns whether the message was handled (always true except for the _EX forms
// and the reflected colour handler, whose handlers decide).
using AFX_PMSG_THUNK = bool (*)(CCmdTarget* target, AFX_MSGCALL& call);

// One row of a map. END_MESSAGE_MAP ends each array with a row of zeros and a null pfn.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;   // window message, WM_COMMAND, WM_NOTIFY or a reflected form
    UINT nCode;      // notification code for commands and notifications
    UINT nID;        // first control id (0 for window messages)
    // Equal to nID for single-id entries such as ON_COMMAND and ON_NOTIFY.
    UINT nLastID;    // last control id of a range
    // A captureless lambda from AFX_THUNK, converted to a plain function pointer.
    AFX_PMSG_THUNK pfn;
};

struct AFX_MSGMAP {
    // Points at the base class's GetThisMessageMap, which links the maps into the chain that
    // lookup walks.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Marks message handlers in class declarations (no effect).
#define afx_msg

// Reflected messages come back to the control that sent them as this base
// plus the message number.
#define WM_REFLECT_BASE 0xBC00
// The seven WM_CTLCOLOR* messages reach handlers as this one message with the
// control type (CTLCOLOR_BTN ...) as an argument.
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

// GetMessageMap is declared override, so a base must declare it virtual. The macro ends in
// protected:, so members listed right after it are protected.
#define DECLARE_MESSAGE_MAP()                                   \
protected:                                                      \
    static const AFX_MSGMAP* GetThisMessageMap();               \
    const AFX_MSGMAP* GetMessageMap() const override;           \
                                                                \
protected:

// Defines both map functions. The ThisClass alias is what AFX_THUNK casts the target to, and
// TheBaseClass is what END_MESSAGE_MAP links to. The entry array is a function-local static built
// once.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                              \
        using ThisClass [[maybe_unused]] = theClass;                               \
        using TheBaseClass = baseClass;                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Closes the entry array with its zero row. It then builds the static map that pairs the entries
// with the base map's getter and returns its address.
#define END_MESSAGE_MAP()                                                          \
        {0, 0, 0, 0, nullptr}};                                                    \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap,    \
                                              &_messageEntries[0]};                \
        return &messageMap;                                                        \
    }

// The handler thunk: `body` runs with `self` (the object as ThisClass) and
// `m` (the AFX_MSGCALL) in scope and yields whether the message was handled.
#define AFX_THUNK(body)                                                            \
    [](CCmdTarget* afxTarget, [[maybe_unused]] AFX_MSGCALL& m) -> bool {                          \
        [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(afxTarget);     \
        body                                                                       \
    }

// Usable only inside AFX_THUNK, where m is in scope.
#define AFX_SET_RESULT(expr) (*m.pResult = (LRESULT)(expr))

// ---- commands (WM_COMMAND) ----
#define ON_COMMAND(id, fn) \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AFX_THUNK(self->fn(); return true;)},
// The handler receives the id that matched within the range, taken from m.nID.
#define ON_COMMAND_RANGE(id, idLast, fn) \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(idLast), AFX_THUNK(self->fn(m.nID); return true;)},
// Matches on both the notification code and the id. ON_COMMAND leaves the code at 0.
#define ON_CONTROL(code, id, fn) \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), AFX_THUNK(self->fn(); return true;)},
#define ON_CONTROL_RANGE(code, id, idLast, fn) \
    {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(idLast), AFX_THUNK(self->fn(m.nID); return true;)},
// The BN_, EN_, CBN_, LBN_ and STN_ forms below all reduce to ON_CONTROL with their notification
// code.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_BN_SETFOCUS(id, fn) ON_CONTROL(BN_SETFOCUS, id, fn)
#define ON_BN_KILLFOCUS(id, fn) ON_CONTROL(BN_KILLFOCUS, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_VSCROLL(id, fn) ON_CONTROL(EN_VSCROLL, id, fn)
#define ON_EN_HSCROLL(id, fn) ON_CONTROL(EN_HSCROLL, id, fn)
#define ON_EN_MAXTEXT(id, fn) ON_CONTROL(EN_MAXTEXT, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_CBN_SETFOCUS(id, fn) ON_CONTROL(CBN_SETFOCUS, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_STN_DBLCLK(id, fn) ON_CONTROL(STN_DBLCLK, id, fn)

// ---- notifications (WM_NOTIFY): void fn(NMHDR*, LRESULT*) ----
#define ON_NOTIFY(code, id, fn)                                                          \
    {WM_NOTIFY, (UINT)(code), (UINT)(id), (UINT)(id),                                   \
     AFX_THUNK(self->fn(reinterpret_cast<NMHDR*>(m.lParam), m.pResult); return true;)},
// Like ON_NOTIFY, but the handler also receives the matched id as its first argument.
#define ON_NOTIFY_RANGE(code, id, idLast, fn)                                            \
    {WM_NOTIFY, (UINT)(code), (UINT)(id), (UINT)(idLast),                               \
     AFX_THUNK(self->fn(m.nID, reinterpret_cast<NMHDR*>(m.lParam), m.pResult); return true;)},
// BOOL fn(UINT id, NMHDR*, LRESULT*): FALSE lets the next entry handle it.
#define ON_NOTIFY_EX(code, id, fn)                                                       \
    {WM_NOTIFY, (UINT)(code), (UINT)(id), (UINT)(id),                                   \
     AFX_THUNK(return self->fn(m.nID, reinterpret_cast<NMHDR*>(m.lParam), m.pResult) != FALSE;)},

// ---- reflection: the parent hands these back to the control that sent them ----
// void fn(NMHDR*, LRESULT*); the parent does not see the notification.
#define ON_NOTIFY_REFLECT(code, fn)                                                      \
    {WM_REFLECT_BASE + WM_NOTIFY, (UINT)(code), 0, 0,                                    \
     AFX_THUNK(self->fn(reinterpret_cast<NMHDR*>(m.lParam), m.pResult); return true;)},
// BOOL fn(NMHDR*, LRESULT*): TRUE spares the parent, FALSE lets the parent see it too.
#define ON_NOTIFY_REFLECT_EX(code, fn)                                                   \
    {WM_REFLECT_BASE + WM_NOTIFY, (UINT)(code), 0, 0,                                    \
     AFX_THUNK(return self->fn(reinterpret_cast<NMHDR*>(m.lParam), m.pResult) != FALSE;)},
// void fn(): a WM_COMMAND notification (BN_CLICKED, EN_VSCROLL ...) back to the control.
#define ON_CONTROL_REFLECT(code, fn) \
    {WM_REFLECT_BASE + WM_COMMAND, (UINT)(code), 0, 0, AFX_THUNK(self->fn(); return true;)},
// BOOL fn(): TRUE spares the parent.
#define ON_CONTROL_REFLECT_EX(code, fn) \
    {WM_REFLECT_BASE + WM_COMMAND, (UINT)(code), 0, 0, AFX_THUNK(return self->fn() != FALSE;)},
// The control handles its own click and the parent does not see it.
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
// HBRUSH CtlColor(CDC*, UINT nCtlColor): a null brush lets the parent colour the control.
#define ON_WM_CTLCOLOR_REFLECT()                                                         \
    {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                             \
     AFX_THUNK(HBRUSH afxBrush = self->CtlColor(CDC::FromHandle((HDC)m.wParam), (UINT)m.lParam); \
               if (!afxBrush) return false; AFX_SET_RESULT(afxBrush); return true;)},
// void DrawItem(LPDRAWITEMSTRUCT) / void MeasureItem(LPMEASUREITEMSTRUCT) of the control.
#define ON_WM_DRAWITEM_REFLECT() \
    {WM_REFLECT_BASE + WM_DRAWITEM, 0, 0, 0, \
     AFX_THUNK(self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(m.lParam)); AFX_SET_RESULT(TRUE); return true;)},
// Both reflected owner-draw forms report TRUE as the result after the control's handler runs.
#define ON_WM_MEASUREITEM_REFLECT() \
    {WM_REFLECT_BASE + WM_MEASUREITEM, 0, 0, 0, \
     AFX_THUNK(self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(m.lParam)); AFX_SET_RESULT(TRUE); return true;)},

// ---- any message: LRESULT fn(WPARAM, LPARAM) ----
#define ON_MESSAGE(msg, fn) \
    {(UINT)(msg), 0, 0, 0, AFX_THUNK(AFX_SET_RESULT(self->fn(m.wParam, m.lParam)); return true;)},

// ---- window messages ----
#define AFX_WM(msg, body) {(UINT)(msg), 0, 0, 0, AFX_THUNK(body return true;)},
// Each half goes through short so negative coordinates keep their sign. A low word of 0xFFF6 gives
// x = -10 rather than 65526.
#define AFX_MOUSE_PT CPoint((int)(short)LOWORD(m.lParam), (int)(short)HIWORD(m.lParam))

// The handler's return becomes the message result, and -1 cancels creation of the window.
#define ON_WM_CREATE() AFX_WM(WM_CREATE, AFX_SET_RESULT(self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(m.lParam)));)
#define ON_WM_DESTROY() AFX_WM(WM_DESTROY, self->OnDestroy(); AFX_SET_RESULT(0);)
#define ON_WM_NCDESTROY() AFX_WM(WM_NCDESTROY, self->OnNcDestroy(); AFX_SET_RESULT(0);)
#define ON_WM_CLOSE() AFX_WM(WM_CLOSE, self->OnClose(); AFX_SET_RESULT(0);)
#define ON_WM_PAINT() AFX_WM(WM_PAINT, self->OnPaint(); AFX_SET_RESULT(0);)
#define ON_WM_NCPAINT() AFX_WM(WM_NCPAINT, self->OnNcPaint(); AFX_SET_RESULT(0);)
// A nonzero return tells the system the background is already erased.
#define ON_WM_ERASEBKGND() \
    AFX_WM(WM_ERASEBKGND, AFX_SET_RESULT(self->OnEraseBkgnd(CDC::FromHandle((HDC)m.wParam)));)
#define ON_WM_TIMER() AFX_WM(WM_TIMER, self->OnTimer((UINT_PTR)m.wParam); AFX_SET_RESULT(0);)
// wParam is the size type (SIZE_MINIMIZED ...). The width and height come from the low and high
// words of lParam.
#define ON_WM_SIZE() \
    AFX_WM(WM_SIZE, self->OnSize((UINT)m.wParam, (int)(short)LOWORD(m.lParam), (int)(short)HIWORD(m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_MOVE() \
    AFX_WM(WM_MOVE, self->OnMove((int)(short)LOWORD(m.lParam), (int)(short)HIWORD(m.lParam)); AFX_SET_RESULT(0);)
// The handler may change the rectangle in place, and TRUE tells the system that it may have done
// so.
#define ON_WM_MOVING() \
    AFX_WM(WM_MOVING, self->OnMoving((UINT)m.wParam, reinterpret_cast<LPRECT>(m.lParam)); AFX_SET_RESULT(TRUE);)
#define ON_WM_SIZING() \
    AFX_WM(WM_SIZING, self->OnSizing((UINT)m.wParam, reinterpret_cast<LPRECT>(m.lParam)); AFX_SET_RESULT(TRUE);)
#define ON_WM_SHOWWINDOW() \
    AFX_WM(WM_SHOWWINDOW, self->OnShowWindow((BOOL)m.wParam, (UINT)m.lParam); AFX_SET_RESULT(0);)
// The low word of wParam is the activation state and the high word is nonzero when the window is
// minimized.
#define ON_WM_ACTIVATE() \
    AFX_WM(WM_ACTIVATE, self->OnActivate((UINT)LOWORD(m.wParam), CWnd::FromHandle((HWND)m.lParam), (BOOL)HIWORD(m.wParam)); AFX_SET_RESULT(0);)
#define ON_WM_ACTIVATEAPP() \
    AFX_WM(WM_ACTIVATEAPP, self->OnActivateApp((BOOL)m.wParam, (DWORD)m.lParam); AFX_SET_RESULT(0);)
// The handler returns an MA_ code that decides whether the click activates the window and whether
// it is discarded.
#define ON_WM_MOUSEACTIVATE() \
    AFX_WM(WM_MOUSEACTIVATE, AFX_SET_RESULT(self->OnMouseActivate(CWnd::FromHandle((HWND)m.wParam), (UINT)LOWORD(m.lParam), (UINT)HIWORD(m.lParam)));)
// A TRUE return stops further cursor processing, so the handler's cursor stays.
#define ON_WM_SETCURSOR() \
    AFX_WM(WM_SETCURSOR, AFX_SET_RESULT(self->OnSetCursor(CWnd::FromHandle((HWND)m.wParam), (UINT)LOWORD(m.lParam), (UINT)HIWORD(m.lParam)));)
#define ON_WM_SETFOCUS() AFX_WM(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle((HWND)m.wParam)); AFX_SET_RESULT(0);)
#define ON_WM_KILLFOCUS() AFX_WM(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle((HWND)m.wParam)); AFX_SET_RESULT(0);)
#define ON_WM_ENABLE() AFX_WM(WM_ENABLE, self->OnEnable((BOOL)m.wParam); AFX_SET_RESULT(0);)
#define ON_WM_CAPTURECHANGED() \
    AFX_WM(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle((HWND)m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_CANCELMODE() AFX_WM(WM_CANCELMODE, self->OnCancelMode(); AFX_SET_RESULT(0);)
#define ON_WM_SYSCOLORCHANGE() AFX_WM(WM_SYSCOLORCHANGE, self->OnSysColorChange(); AFX_SET_RESULT(0);)

// wParam carries the key and button flags. The point is in client coordinates.
#define AFX_ON_MOUSE(msg, fn) AFX_WM(msg, self->fn((UINT)m.wParam, AFX_MOUSE_PT); AFX_SET_RESULT(0);)
#define ON_WM_LBUTTONDOWN() AFX_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_ON_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_ON_MOUSE(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_ON_MOUSE(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MOUSEMOVE() AFX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEHOVER() AFX_ON_MOUSE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE() AFX_WM(WM_MOUSELEAVE, self->OnMouseLeave(); AFX_SET_RESULT(0);)
// The wheel delta is the signed high word of wParam; for this message the point is in screen
// coordinates.
#define ON_WM_MOUSEWHEEL() \
    AFX_WM(WM_MOUSEWHEEL, AFX_SET_RESULT(self->OnMouseWheel((UINT)LOWORD(m.wParam), (short)HIWORD(m.wParam), AFX_MOUSE_PT));)
// For non-client messages wParam is the hit-test code (HTCAPTION ...) and the point is in screen
// coordinates.
#define AFX_ON_NCMOUSE(msg, fn) AFX_WM(msg, self->fn((UINT)m.wParam, AFX_MOUSE_PT); AFX_SET_RESULT(0);)
#define ON_WM_NCLBUTTONDOWN() AFX_ON_NCMOUSE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() AFX_ON_NCMOUSE(WM_NCLBUTTONUP, OnNcLButtonUp)
#define ON_WM_NCLBUTTONDBLCLK() AFX_ON_NCMOUSE(WM_NCLBUTTONDBLCLK, OnNcLButtonDblClk)
#define ON_WM_NCMOUSEMOVE() AFX_ON_NCMOUSE(WM_NCMOUSEMOVE, OnNcMouseMove)

// The low word of lParam is the repeat count and the high word holds the scan code and transition
// flags.
#define AFX_ON_KEY(msg, fn) \
    AFX_WM(msg, self->fn((UINT)m.wParam, (UINT)LOWORD(m.lParam), (UINT)HIWORD(m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_KEYDOWN() AFX_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_ON_KEY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() AFX_ON_KEY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() AFX_ON_KEY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_SYSCHAR() AFX_ON_KEY(WM_SYSCHAR, OnSysChar)
// The returned DLGC_ flags tell a dialog which keys the control wants for itself.
#define ON_WM_GETDLGCODE() AFX_WM(WM_GETDLGCODE, AFX_SET_RESULT(self->OnGetDlgCode());)

#define ON_WM_SYSCOMMAND() AFX_WM(WM_SYSCOMMAND, self->OnSysCommand((UINT)m.wParam, m.lParam); AFX_SET_RESULT(0);)
// The handler returns an HT code naming the part of the window under the screen point.
#define ON_WM_NCHITTEST() AFX_WM(WM_NCHITTEST, AFX_SET_RESULT(self->OnNcHitTest(AFX_MOUSE_PT));)
#define ON_WM_NCCALCSIZE() \
    AFX_WM(WM_NCCALCSIZE, self->OnNcCalcSize((BOOL)m.wParam, reinterpret_cast<NCCALCSIZE_PARAMS*>(m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_GETMINMAXINFO() \
    AFX_WM(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_WINDOWPOSCHANGING() \
    AFX_WM(WM_WINDOWPOSCHANGING, self->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_WINDOWPOSCHANGED() \
    AFX_WM(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_QUERYDRAGICON() AFX_WM(WM_QUERYDRAGICON, AFX_SET_RESULT(self->OnQueryDragIcon());)
// The point is in screen coordinates. It reads (-1, -1) when the menu was requested from the
// keyboard.
#define ON_WM_CONTEXTMENU() \
    AFX_WM(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle((HWND)m.wParam), AFX_MOUSE_PT); AFX_SET_RESULT(0);)
// m.nID carries the control type (CTLCOLOR_BTN ...) for the merged colour message. The returned
// brush paints the control's background.
#define ON_WM_CTLCOLOR() \
    AFX_WM(WM_CTLCOLOR, AFX_SET_RESULT(self->OnCtlColor(CDC::FromHandle((HDC)m.wParam), CWnd::FromHandle((HWND)m.lParam), m.nID));)
// wParam is the sending control's id, 0 for a menu.
#define ON_WM_DRAWITEM() \
    AFX_WM(WM_DRAWITEM, self->OnDrawItem((int)m.wParam, reinterpret_cast<LPDRAWITEMSTRUCT>(m.lParam)); AFX_SET_RESULT(TRUE);)
#define ON_WM_MEASUREITEM() \
    AFX_WM(WM_MEASUREITEM, self->OnMeasureItem((int)m.wParam, reinterpret_cast<LPMEASUREITEMSTRUCT>(m.lParam)); AFX_SET_RESULT(TRUE);)
// The low word is the typed character and the high word the menu type. The handler returns an MNC_
// code in the low word of its result.
#define ON_WM_MENUCHAR() \
    AFX_WM(WM_MENUCHAR, AFX_SET_RESULT(self->OnMenuChar((UINT)LOWORD(m.wParam), (UINT)HIWORD(m.wParam), CMenu::FromHandle((HMENU)m.lParam)));)
// Passes the popup's index in its parent and whether it is the window menu.
#define ON_WM_INITMENUPOPUP() \
    AFX_WM(WM_INITMENUPOPUP, self->OnInitMenuPopup(CMenu::FromHandle((HMENU)m.wParam), (UINT)LOWORD(m.lParam), (BOOL)HIWORD(m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_INITMENU() AFX_WM(WM_INITMENU, self->OnInitMenu(CMenu::FromHandle((HMENU)m.wParam)); AFX_SET_RESULT(0);)
#define ON_WM_MENUSELECT() \
    AFX_WM(WM_MENUSELECT, self->OnMenuSelect((UINT)LOWORD(m.wParam), (UINT)HIWORD(m.wParam), (HMENU)m.lParam); AFX_SET_RESULT(0);)
// The low word is the scroll code and the high word the thumb position. lParam is the scroll-bar
// control, or null for the window's standard bar.
#define ON_WM_VSCROLL() \
    AFX_WM(WM_VSCROLL, self->OnVScroll((UINT)LOWORD(m.wParam), (UINT)HIWORD(m.wParam), (CScrollBar*)CWnd::FromHandle((HWND)m.lParam)); AFX_SET_RESULT(0);)
#define ON_WM_HSCROLL() \
    AFX_WM(WM_HSCROLL, self->OnHScroll((UINT)LOWORD(m.wParam), (UINT)HIWORD(m.wParam), (CScrollBar*)CWnd::FromHandle((HWND)m.lParam)); AFX_SET_RESULT(0);)
