// CWnd: a C++ object bound to a window. Messages for a bound window run
// through WindowProc -> OnWndMsg (the message map) -> DefWindowProc (the
// window's own procedure). A handler that wants the window's usual behaviour as
// well calls the base handler (CWnd::OnPaint() ...) or Default().
//
// Binding: CreateEx/Create (the object receives every message from the first
// one on), SubclassWindow/SubclassDlgItem (an existing window, e.g. a dialog
// control; DDX_Control does this), or Attach (no messages, just the handle).
// FromHandle gives a temporary wrapper for a window that no object is bound to;
// it stays valid while the window exists.
#pragma once
#include "platform/framework/AfxWin32.h"
#include "platform/framework/CmdTarget.h"
#include "platform/framework/Rect.h"
#include "platform/framework/String.h"

// Wraps one window handle, m_hWnd, and carries the framework's message path, creation and binding,
// plus thin forwarders to the Win32 window calls. Most inline members pass m_hWnd straight to the
// matching API function with no check of their own, so they act on whatever handle is stored.
// Members that return a CWnd* run the handle the system gives back through FromHandle, so the
// caller gets one pointer type whether or not an object is bound to that window. The modal-loop
// members work with the protected m_nFlags bits and m_nModalResult, and the free functions at the
// end connect window procedures and creation hooks to objects.
class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    ~CWnd() override;

    // The bound handle. Every inline forwarder reads it unchecked, so on an object that holds no
    // window the system receives whatever handle is stored here.
    HWND m_hWnd;

    // Lets a CWnd be passed wherever an HWND is expected, such as to the :: calls in this header.
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Compares stored handles only. Two distinct objects wrapping the same window, for example a
    // bound object and a FromHandle wrapper, compare equal.
    bool operator==(const CWnd& other) const { return m_hWnd == other.m_hWnd; }
    bool operator!=(const CWnd& other) const { return m_hWnd != other.m_hWnd; }

    // Pseudo windows for SetWindowPos.
    static const CWnd wndTop;
    // Each of these is built through the private handle constructor at the end of the class, so it
    // holds a chosen handle value without being bound to a window.
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // Every relation, focus and point helper below passes the system's result through here,
    // including a null handle when the system finds no window.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    static void DeleteTempMap();
    BOOL Attach(HWND hWnd);
    HWND Detach();

    // ---- creation ----
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx,
                          int cy, HWND hWndParent, HMENU idOrMenu, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param = nullptr);
    // A child window (WS_CHILD is added); className null = the framework's own class.
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // ---- the message path ----
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A parent hands a control its own notifications (WM_COMMAND, WM_NOTIFY,
    // WM_DRAWITEM, WM_MEASUREITEM, WM_CTLCOLOR*, scrolling ...). TRUE when the
    // control handled it; the parent then does nothing more with it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Offers the message being handled now to the control hWndChild.
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* result = nullptr);
    BOOL SendChildNotifyLastMsg(LRESULT* result = nullptr);
    // The window's own procedure with the message being handled now.
    LRESULT Default();
    static const MSG* GetCurrentMessage();
    BOOL IsDialogMessage(LPMSG msg);
    BOOL PreTranslateInput(LPMSG msg);

    // ---- data exchange (dialogs) ----
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // ---- modal loops ----
    int RunModalLoop(DWORD flags = 0);
    // The flags of RunModalLoop are the MLF_* bit values defined after the class.
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int result);

    // ---- state ----
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    // The static overloads take the handle directly, for a window that has no CWnd of its own.
    static BOOL ModifyStyle(HWND hWnd, DWORD remove, DWORD add, UINT swpFlags);
    static BOOL ModifyStyleEx(HWND hWnd, DWORD remove, DWORD add, UINT swpFlags);
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    // Tests the stored handle for null first, so an unbound object answers FALSE without a system
    // call. A handle whose window is destroyed still reaches ::IsWindow, which answers FALSE.
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    int SetDlgCtrlID(int id);

    // ---- geometry ----
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    // Turns the rectangle into origin and size. For example, {left 10, top 20, right 110, bottom
    // 70} becomes x=10, y=20, width=100, height=50. rect is dereferenced unchecked, so it must not
    // be null.
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
    }
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
    void ScreenToClient(LPRECT rect) const;
    void MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const;
    void MapWindowPoints(CWnd* to, LPRECT rect) const;
    void CenterWindow(CWnd* alternateOwner = nullptr);
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const { return ::GetWindowPlacement(m_hWnd, placement); }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement) { return ::SetWindowPlacement(m_hWnd, placement); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    // The point is in this window's client coordinates. The system returns this window itself when
    // the point lies inside it but over no child, and null when the point is outside it.
    CWnd* ChildWindowFromPoint(POINT point) const { return FromHandle(::ChildWindowFromPoint(m_hWnd, point)); }
    // The point is in screen coordinates.
    static CWnd* WindowFromPoint(POINT point) { return FromHandle(::WindowFromPoint(point)); }

    // ---- painting ----
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void InvalidateRgn(CRgn* rgn, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // The default flags invalidate, erase and repaint at once instead of waiting for the next
    // WM_PAINT.
    BOOL RedrawWindow(LPCRECT rectUpdate = nullptr, CRgn* rgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // Sent synchronously. After FALSE the window stops redrawing, and a later TRUE does not
    // repaint by itself, so pair it with Invalidate or RedrawWindow.
    void SetRedraw(BOOL redraw = TRUE) { ::SendMessageA(m_hWnd, WM_SETREDRAW, redraw, 0); }
    // A DC from GetDC or GetWindowDC is handed back through ReleaseDC. BeginPaint is paired with
    // EndPaint using the same PAINTSTRUCT.
    CDC* GetDC();
    CDC* GetWindowDC();
    int ReleaseDC(CDC* dc);
    CDC* BeginPaint(LPPAINTSTRUCT paint);
    void EndPaint(LPPAINTSTRUCT paint) { ::EndPaint(m_hWnd, paint); }
    BOOL GetUpdateRect(LPRECT rect, BOOL erase = FALSE) { return ::GetUpdateRect(m_hWnd, rect, erase); }

    // ---- text and font ----
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    // maxCount includes the terminating null, so a 10-byte buffer receives at most 9 characters.
    // The return value is the number of characters copied.
    int GetWindowText(LPSTR buffer, int maxCount) const { return ::GetWindowTextA(m_hWnd, buffer, maxCount); }
    void GetWindowText(CString& text) const;
    // The static form reads the text of any handle, with no CWnd needed.
    static CString GetWindowTextOf(HWND hWnd);
    // The system may report more than the real length, never less. Size buffers as this value plus
    // one for the null.
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // ---- dialog items ----
    CWnd* GetDlgItem(int id) const;
    // Writes null through hWnd when no child has that id. hWnd itself must point to valid storage.
    void GetDlgItem(int id, HWND* hWnd) const { *hWnd = ::GetDlgItem(m_hWnd, id); }
    CWnd* GetDescendantWindow(int id, BOOL onlyPermanent = FALSE) const;
    void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
    // The same buffer rule as GetWindowText: maxCount counts the terminating null.
    int GetDlgItemText(int id, LPSTR buffer, int maxCount) const { return ::GetDlgItemTextA(m_hWnd, id, buffer, maxCount); }
    int GetDlgItemText(int id, CString& text) const;
    // With isSigned TRUE, the value is shown as signed, so (UINT)-5 appears as -5.
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
    // When the text is not a number or is out of range, the system returns 0 and sets *translated
    // to FALSE. Pass translated to tell a real 0 from a failure.
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    // Checks the button `check` and unchecks every other button whose id lies from first to last.
    void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
    int GetCheckedRadioButton(int first, int last) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam);
    }
    CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
    CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = FALSE) const;

    // ---- relations ----
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    // A null newParent passes null to ::SetParent, which makes the desktop the new parent. The old
    // parent comes back through FromHandle.
    CWnd* SetParent(CWnd* newParent) { return FromHandle(::SetParent(m_hWnd, newParent ? newParent->m_hWnd : nullptr)); }
    // Asks for GW_OWNER, which for an owned pop-up can differ from GetParent.
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
    // The same call as GetWindow with a default direction. Pass GW_HWNDPREV to walk the other way
    // in z-order.
    CWnd* GetNextWindow(UINT flag = GW_HWNDNEXT) const { return FromHandle(::GetWindow(m_hWnd, flag)); }
    CWnd* GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
    // A null wnd answers FALSE before any system call. The system answers TRUE for any descendant,
    // not only for direct children.
    BOOL IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }
    static CWnd* FindWindow(LPCSTR className, LPCSTR windowName) {
        // A null className or windowName matches any value of that kind.
        return FromHandle(::FindWindowA(className, windowName));
    }
    static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }

    // ---- focus, activation, capture ----
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    // The system reports the focus window of the calling thread's message queue only.
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    // The system may refuse the request, in which case FALSE comes back and the window only
    // flashes.
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
    // Returns the window that held the capture before, through FromHandle.
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }

    // ---- timers ----
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
    // With a window handle, the timer is keyed by this window and id. Calling SetTimer again with
    // the same id replaces the timer, and KillTimer takes that same id.
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

    // ---- scrolling ----
    BOOL SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw = TRUE) {
        // bar is SB_HORZ, SB_VERT or SB_CTL. The caller sets info->cbSize and fMask before the
        // call.
        return ::SetScrollInfo(m_hWnd, bar, info, redraw);
    }
    BOOL GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask = SIF_ALL);
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, bar, pos, redraw); }
    int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
    void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE) {
        ::SetScrollRange(m_hWnd, bar, minPos, maxPos, redraw);
    }
    void GetScrollRange(int bar, LPINT minPos, LPINT maxPos) const { ::GetScrollRange(m_hWnd, bar, minPos, maxPos); }
    int GetScrollLimit(int bar);
    void ShowScrollBar(UINT bar, BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, bar, show); }
    BOOL EnableScrollBar(int bar, UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, bar, arrows); }
    void ScrollWindow(int dx, int dy, LPCRECT rect = nullptr, LPCRECT clip = nullptr) {
        ::ScrollWindow(m_hWnd, dx, dy, rect, clip);
    }
    int ScrollWindowEx(int dx, int dy, LPCRECT scroll, LPCRECT clip, CRgn* rgnUpdate, LPRECT rectUpdate, UINT flags);

    // ---- messages ----
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        // Uses the ANSI ::SendMessageA and waits for the window's answer. PostMessage uses
        // ::PostMessageA, only queues the message and returns at once.
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageA(m_hWnd, message, wParam, lParam);
    }
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

    // ---- menus ----
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    CMenu* GetSystemMenu(BOOL revert) const;
    // Needed after changing the menu bar of a top-level window, so that the change is drawn.
    void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }

    // Through plm::ShowMessageBox (tests answer it); caption null = the application's name.
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    BOOL FlashWindow(BOOL invert) { return ::FlashWindow(m_hWnd, invert); }

protected:
    // Called after the object is bound to the window and before it gets its
    // first message through the object (creation, SubclassWindow, DDX_Control).
    virtual void PreSubclassWindow();
    // After the window's last message (WM_NCDESTROY); the object is unbound.
    virtual void PostNcDestroy();

    // ---- default handlers: each does the window's usual processing ----
    int OnCreate(LPCREATESTRUCT cs);
    // These default handlers are not virtual, so a call through a CWnd* runs this version. The
    // message map decides which class's handler a message reaches.
    void OnDestroy();
    void OnNcDestroy();
    void OnClose();
    void OnPaint();
    void OnNcPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnTimer(UINT_PTR id);
    void OnSize(UINT type, int cx, int cy);
    void OnMove(int x, int y);
    void OnMoving(UINT side, LPRECT rect);
    void OnSizing(UINT side, LPRECT rect);
    void OnShowWindow(BOOL show, UINT status);
    void OnActivate(UINT state, CWnd* other, BOOL minimized);
    void OnActivateApp(BOOL active, DWORD threadId);
    int OnMouseActivate(CWnd* topParent, UINT hitTest, UINT message);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnSetFocus(CWnd* oldWnd);
    void OnKillFocus(CWnd* newWnd);
    void OnEnable(BOOL enable);
    void OnCaptureChanged(CWnd* wnd);
    void OnCancelMode();
    void OnSysColorChange();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnRButtonDblClk(UINT flags, CPoint point);
    void OnMButtonDown(UINT flags, CPoint point);
    void OnMButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseHover(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnNcLButtonDown(UINT hitTest, CPoint point);
    void OnNcLButtonUp(UINT hitTest, CPoint point);
    void OnNcLButtonDblClk(UINT hitTest, CPoint point);
    void OnNcMouseMove(UINT hitTest, CPoint point);
    void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
    void OnSysKeyUp(UINT ch, UINT repeat, UINT flags);
    void OnSysChar(UINT ch, UINT repeat, UINT flags);
    UINT OnGetDlgCode();
    void OnSysCommand(UINT id, LPARAM lParam);
    // The answer is a hit-test code such as HTCLIENT, not a pointer or a count.
    LRESULT OnNcHitTest(CPoint point);
    void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnWindowPosChanging(WINDOWPOS* pos);
    void OnWindowPosChanged(WINDOWPOS* pos);
    HCURSOR OnQueryDragIcon();
    void OnContextMenu(CWnd* wnd, CPoint point);
    // The parent's colour handler: offers the message to the control first
    // (ON_WM_CTLCOLOR_REFLECT), else the system's colours.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    // Owner-drawn menu items go to their CMenu, controls get the message reflected.
    void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
    int OnCompareItem(int id, LPCOMPAREITEMSTRUCT cis);
    void OnDeleteItem(int id, LPDELETEITEMSTRUCT dis);
    LRESULT OnMenuChar(UINT ch, UINT flags, CMenu* menu);
    void OnInitMenu(CMenu* menu);
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    void OnMenuSelect(UINT item, UINT flags, HMENU menu);
    // Scrolling from a scroll-bar control is offered to that control first.
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnParentNotify(UINT message, LPARAM lParam);

    WNDPROC m_pfnSuper;   // the window's procedure before the framework took it over
    UINT m_nFlags;        // WF_* below
    // The result code of the modal loop, separate from the flag bits in m_nFlags.
    int m_nModalResult;

    // Each value is its own bit, so they combine with OR in m_nFlags and can be tested one at a
    // time.
    enum : UINT { WF_CONTINUEMODAL = 0x0001, WF_MODALLOOP = 0x0002, WF_TEMPORARY = 0x0004 };

    // Declared friends so that they can reach the protected members, m_pfnSuper and m_nFlags among
    // them.
    friend LRESULT AfxCallWndProc(CWnd* wnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    friend LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    // explicit, so an HWND is never turned into a CWnd by an implicit conversion.
    explicit CWnd(HWND pseudo);
};

// Flags of RunModalLoop.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
// Distinct bits, combined with OR into the flags argument of RunModalLoop.
#define MLF_SHOWONIDLE 0x0004

// The window procedure of every bound window.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The object-level half of AfxWndProc: it takes the CWnd that is already resolved along with the
// raw message.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// CreateEx and the dialogs bind the next window created on this thread to `wnd`.
void AfxHookWindowCreate(CWnd* wnd);
// The counterpart of AfxHookWindowCreate, for the case where the hooked creation should not bind.
BOOL AfxUnhookWindowCreate();
