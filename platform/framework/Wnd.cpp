/*
 * Binds window handles to CWnd objects and routes their messages through message maps. A permanent
 * map holds objects attached by creation or subclassing. FromHandle wraps any other handle in a
 * temporary object that DeleteTempMap frees once its window is gone. CreateEx installs a
 * per-thread CBT hook, so the new handle is attached and given AfxWndProc before its first
 * message. AfxCallWndProc then records the current message, calls WindowProc and unbinds on
 * WM_NCDESTROY. A child's commands and notifications are offered back to the child's own object,
 * as reflected messages, before the parent's map sees them.
 */
#include "platform/framework/Wnd.h"

#include "platform/MessageBoxSeam.h"
#include "platform/framework/AfxGlobals.h"
#include "platform/framework/DC.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/Font.h"
#include "platform/framework/Menu.h"
#include "platform/framework/Rgn.h"
#include "platform/framework/ScrollBar.h"

#include <unordered_map>
#include <vector>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

// Windows belong to the interface thread; the maps below are used only there.
namespace {

std::unordered_map<HWND, CWnd*>& PermanentWndMap() {
    // Function-local statics are built on first use, so the maps exist even for windows made
    // during static initialisation.
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

std::unordered_map<HWND, CWnd*>& TemporaryWndMap() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

// The message being handled on this thread (for Default and reflection).
thread_local MSG t_lastMsg{};
// Creation hook state.
thread_local CWnd* t_wndInit = nullptr;
// AfxHookWindowCreate sets this hook and AfxUnhookWindowCreate removes it around each CreateEx.
// t_wndInit is the object waiting for the next window created on this thread.
thread_local HHOOK t_cbtHook = nullptr;
// Notifications to this window are dropped while its data exchange runs, so that
// setting control texts there does not look like the user editing them.
thread_local HWND t_lockoutNotifyWindow = nullptr;

// Maps the seven control-colour messages onto 0..6 by offset, the type code the single WM_CTLCOLOR
// handler receives. For example, WM_CTLCOLORBTN gives 3.
UINT NormalizedCtlColor(UINT message) { return message - WM_CTLCOLORMSGBOX; }

} // namespace

// These pseudo objects only carry the special insert-after handles for SetWindowPos. They are
// never put in the permanent map, so their destructors do nothing.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::CWnd() : m_hWnd(nullptr), m_pfnSuper(nullptr), m_nFlags(0), m_nModalResult(-1) {}

CWnd::CWnd(HWND pseudo) : m_hWnd(pseudo), m_pfnSuper(nullptr), m_nFlags(0), m_nModalResult(-1) {}

CWnd::~CWnd() {
    // A window that outlives its object would send messages to freed memory:
    // destroy it (its remaining messages see only this base part).
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        if (::IsWindow(m_hWnd)) {
            ::DestroyWindow(m_hWnd);
        }
        // DestroyWindow normally clears m_hWnd through the WM_NCDESTROY path in AfxCallWndProc.
        // This line unbinds a handle that path did not reach.
        if (m_hWnd) Detach();
    }
}

// ---------------------------------------------------------------------------
// Handle maps

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    // Only objects placed by Attach are found. Null and unknown handles give null, and nothing is
    // created.
    if (!hWnd) return nullptr;
    auto& map = PermanentWndMap();
    auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

// Looks in the permanent map, then the temporary one, and only then allocates a wrapper flagged
// WF_TEMPORARY. The same handle therefore gives the same pointer while its entry lasts, and the
// caller does not own it.
CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
    auto& temp = TemporaryWndMap();
    auto it = temp.find(hWnd);
    if (it != temp.end()) return it->second;
    CWnd* wnd = new CWnd;
    wnd->m_hWnd = hWnd;
    wnd->m_nFlags |= WF_TEMPORARY;
    temp.emplace(hWnd, wnd);
    return wnd;
}

// Frees only wrappers whose window no longer exists. m_hWnd is cleared first, so the CWnd
// destructor has no handle to look up or destroy.
void CWnd::DeleteTempMap() {
    auto& temp = TemporaryWndMap();
    for (auto it = temp.begin(); it != temp.end();) {
        if (!::IsWindow(it->first)) {
            CWnd* wnd = it->second;
            wnd->m_hWnd = nullptr;
            delete wnd;
            it = temp.erase(it);
        } else {
            ++it;
        }
    }
}

// Fails on a null handle, when this object already holds a handle, or when the handle is bound to
// any object. So each handle maps to at most one permanent object.
BOOL CWnd::Attach(HWND hWnd) {
    if (!hWnd || m_hWnd) return FALSE;
    auto& map = PermanentWndMap();
    if (map.count(hWnd)) return FALSE;  // already bound to another object
    map.emplace(hWnd, this);
    m_hWnd = hWnd;
    return TRUE;
}

// The map entry is erased only if it belongs to this object, so an object whose handle was set
// directly cannot unbind the real owner. Returns the old handle, or null.
HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd) {
        auto& map = PermanentWndMap();
        auto it = map.find(hWnd);
        if (it != map.end() && it->second == this) map.erase(it);
    }
    m_hWnd = nullptr;
    return hWnd;
}

// ---------------------------------------------------------------------------
// Window procedure and creation hook

LRESULT AfxCallWndProc(CWnd* wnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers send messages that re-enter here, so the previous message is saved and restored.
    // Default and reflection then always read the message of the handler that is running.
    MSG saved = t_lastMsg;
    t_lastMsg.hwnd = hWnd;
    t_lastMsg.message = message;
    t_lastMsg.wParam = wParam;
    t_lastMsg.lParam = lParam;
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    t_lastMsg = saved;
    if (message == WM_NCDESTROY) {
        // The window is gone: give the window its own procedure back and unbind.
        if (wnd->m_hWnd == hWnd) {
            // The original procedure is restored only while AfxWndProc is still installed, so a
            // procedure subclassed on top of it stays in place.
            WNDPROC current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hWnd, GWLP_WNDPROC));
            if (current == AfxWndProc && wnd->m_pfnSuper) {
                ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
            }
            wnd->m_pfnSuper = nullptr;
            wnd->Detach();
        }
        // PostNcDestroy runs after unbinding, and nothing touches wnd afterwards, so an override
        // may delete the object.
        wnd->PostNcDestroy();
    }
    return result;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages for handles with no permanent object go straight to DefWindowProcA.
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (!wnd) return ::DefWindowProcA(hWnd, message, wParam, lParam);
    return AfxCallWndProc(wnd, hWnd, message, wParam, lParam);
}

LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    // Acts only on HCBT_CREATEWND while a CreateEx is pending. The pending object is cleared on
    // first match, so one CreateEx binds at most one window; windows created later, such as
    // children made during WM_CREATE, are not taken.
    if (code == HCBT_CREATEWND && t_wndInit) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        // The input-method window the system makes alongside the first window
        // of a thread is not ours.
        char className[16] = {};
        ::GetClassNameA(hWnd, className, sizeof(className));
        bool ime = (::GetClassLongPtrA(hWnd, GCL_STYLE) & CS_IME) != 0 || ::lstrcmpiA(className, "ime") == 0;
        if (!ime) {
            CWnd* wnd = t_wndInit;
            t_wndInit = nullptr;
            if (wnd->Attach(hWnd)) {
                wnd->PreSubclassWindow();
                WNDPROC old = reinterpret_cast<WNDPROC>(
                    ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
                // If the class procedure already is AfxWndProc, m_pfnSuper stays null and
                // DefWindowProc falls back to DefWindowProcA. Otherwise the class procedure
                // becomes the one DefWindowProc chains to.
                if (old != AfxWndProc) wnd->m_pfnSuper = old;
            }
        }
    }
    // The event is always passed to the next hook and its result returned.
    return ::CallNextHookEx(t_cbtHook, code, wParam, lParam);
}

void AfxHookWindowCreate(CWnd* wnd) {
    // The hook is installed only when none is present on this thread. t_wndInit is always
    // replaced.
    if (!t_cbtHook) t_cbtHook = ::SetWindowsHookExA(WH_CBT, AfxCbtFilterHook, nullptr, ::GetCurrentThreadId());
    t_wndInit = wnd;
}

BOOL AfxUnhookWindowCreate() {
    if (t_cbtHook) {
        ::UnhookWindowsHookEx(t_cbtHook);
        t_cbtHook = nullptr;
    }
    if (t_wndInit) {
        t_wndInit = nullptr;
        return FALSE;  // the window was never created
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Creation and binding

BOOL CWnd::PreCreateWindow(CREATESTRUCTA& cs) {
    // When the caller gave no class, one registered with CS_DBLCLKS and the arrow cursor is used.
    // Overrides may change any field of cs before creation.
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                    HWND hWndParent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd) return FALSE;
    CREATESTRUCTA cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = style;
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.hwndParent = hWndParent;
    cs.hMenu = idOrMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = param;
    // A refused creation still calls PostNcDestroy, so objects that release themselves there are
    // released on this path too.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx, cs.cy,
                                  cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    AfxUnhookWindowCreate();
    // Success needs the hook to have attached the new window to this object. If Attach failed, the
    // result is FALSE even though the window exists.
    return hWnd != nullptr && hWnd == m_hWnd;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
    // For example, a rect of (10, 20, 110, 70) becomes x 10, y 20, width 100 and height 50. The
    // control id travels in the menu parameter, as Win32 uses it for child windows.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // WS_CHILD is always added, so this form only makes child windows.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// Attach comes first, so PreSubclassWindow and every message after the procedure swap already find
// this object. An already-bound handle fails without touching the window.
BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!Attach(hWnd)) return FALSE;
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (old != AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent) return FALSE;
    HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return control ? SubclassWindow(control) : FALSE;
}

// Puts back the procedure saved when subclassing, if any, then unbinds and returns the handle. The
// window itself survives.
HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper) ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::PreSubclassWindow() {}

void CWnd::PostNcDestroy() {}

// ---------------------------------------------------------------------------
// Message path

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Map entries take priority. A message no entry handles reaches the previous procedure through
// DefWindowProc.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Subclassed and hooked windows chain to the procedure they had before, so standard controls
    // keep their own behaviour.
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// Replays the message AfxCallWndProc recorded, so a handler can pass its message on without
// knowing the parameters. It is meaningful only while a handler runs.
LRESULT CWnd::Default() { return DefWindowProc(t_lastMsg.message, t_lastMsg.wParam, t_lastMsg.lParam); }

const MSG* CWnd::GetCurrentMessage() { return &t_lastMsg; }

// WM_COMMAND and WM_NOTIFY go through OnCommand and OnNotify. Every other message is looked up
// once in the map, with the control-colour messages folded into WM_CTLCOLOR and their type passed
// in nID. A null result pointer is replaced by a local.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT local = 0;
    if (!result) result = &local;
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        NMHDR* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Notifications with no sender window are left unhandled.
        if (hdr && hdr->hwndFrom) {
            LRESULT notifyResult = 0;
            if (OnNotify(wParam, lParam, &notifyResult)) {
                *result = notifyResult;
                return TRUE;
            }
        }
        return FALSE;
    }
    UINT lookup = message;
    AFX_MSGCALL call{message, wParam, lParam, 0, result};
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        lookup = WM_CTLCOLOR;
        call.nID = NormalizedCtlColor(message);
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), lookup, 0, 0);
    if (!entry) return FALSE;
    return entry->pfn(this, call) ? TRUE : FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // For example, wParam 0x00010064 from an accelerator gives id 100 and code 1. The null lParam
    // then turns the code into 0.
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (!control) {
        code = 0;  // menu (0) and accelerator (1) commands are the same command
    } else {
        if (t_lockoutNotifyWindow == m_hWnd) return TRUE;
        if (ReflectLastMsg(control)) return TRUE;  // the control handled its own notification
    }
    AFX_MSGCALL call{WM_COMMAND, wParam, lParam, id, nullptr};
    LRESULT unused = 0;
    call.pResult = &unused;
    // The result slot is thrown away; OnWndMsg itself reports 1 for a handled command.
    return OnCmdMsg(WM_COMMAND, code, id, call);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    NMHDR* hdr = reinterpret_cast<NMHDR*>(lParam);
    HWND control = hdr->hwndFrom;
    if (t_lockoutNotifyWindow == m_hWnd) return TRUE;
    if (ReflectLastMsg(control, result)) return TRUE;
    // The id comes from the sending window, with idFrom used when that gives 0.
    UINT id = static_cast<UINT>(::GetDlgCtrlID(control));
    if (id == 0) id = static_cast<UINT>(hdr->idFrom);
    AFX_MSGCALL call{WM_NOTIFY, wParam, lParam, id, result};
    return OnCmdMsg(WM_NOTIFY, hdr->code, id, call);
}

// Only children with a permanent object can take a reflected message; temporary wrappers are never
// asked.
BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* result) {
    CWnd* child = FromHandlePermanent(hWndChild);
    if (!child) return FALSE;
    return child->SendChildNotifyLastMsg(result);
}

// Uses the message being handled, so it is valid only inside the parent's handler for that
// message.
BOOL CWnd::SendChildNotifyLastMsg(LRESULT* result) {
    return OnChildNotify(t_lastMsg.message, t_lastMsg.wParam, t_lastMsg.lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return ReflectChildNotify(message, wParam, lParam, result);
}

// Dispatches the parent's message to this control's own map as WM_REFLECT_BASE + message. Commands
// and notifications go through OnCmdMsg with their code and id 0, because the control is handling
// notices about itself.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT local = 0;
    if (!result) result = &local;
    switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
        // The qualified call skips any OnWndMsg override, so the reflected number goes straight to
        // the map lookup.
        return CWnd::OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, result);
    case WM_COMMAND: {
        AFX_MSGCALL call{WM_REFLECT_BASE + WM_COMMAND, wParam, lParam, 0, result};
        if (OnCmdMsg(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, call)) {
            *result = 1;
            return TRUE;
        }
        return FALSE;
    }
    case WM_NOTIFY: {
        NMHDR* hdr = reinterpret_cast<NMHDR*>(lParam);
        AFX_MSGCALL call{WM_REFLECT_BASE + WM_NOTIFY, wParam, lParam, 0, result};
        return OnCmdMsg(WM_REFLECT_BASE + WM_NOTIFY, hdr->code, 0, call);
    }
    default:
        break;
    }
    // For example, a static control's WM_CTLCOLORSTATIC reaches its map as WM_REFLECT_BASE +
    // WM_CTLCOLOR, with lParam 6 in place of the control handle.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The reflected colour handler sees the device context and the control type.
        AFX_MSGCALL call{WM_REFLECT_BASE + WM_CTLCOLOR, wParam, static_cast<LPARAM>(NormalizedCtlColor(message)), 0,
                         result};
        const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
        return entry && entry->pfn(this, call) ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL CWnd::IsDialogMessage(LPMSG msg) { return ::IsDialogMessageA(m_hWnd, msg); }

// Only keyboard and mouse messages go to the dialog manager, which handles Tab, arrow keys and
// default buttons for this window. TRUE means the message was consumed.
BOOL CWnd::PreTranslateInput(LPMSG msg) {
    bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
    if (!key && !mouse) return FALSE;
    return IsDialogMessage(msg);
}

// ---------------------------------------------------------------------------
// Data exchange

void CWnd::DoDataExchange(CDataExchange*) {}

// DoDataExchange runs with the lockout set to this window, so the control texts it sets do not
// fire handlers. A CDataExchange::Failure yields FALSE. The previous lockout is restored after
// success or Failure, so calls on different windows nest.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    HWND savedLockout = t_lockoutNotifyWindow;
    t_lockoutNotifyWindow = m_hWnd;
    BOOL ok = TRUE;
    try {
        DoDataExchange(&dx);
    } catch (const CDataExchange::Failure&) {
        ok = FALSE;
    }
    t_lockoutNotifyWindow = savedLockout;
    return ok;
}

// ---------------------------------------------------------------------------
// Modal loop

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

// The result is stored whenever this is called, but the continue flag is cleared and the loop
// woken only once. m_nModalResult starts at -1.
void CWnd::EndModalLoop(int result) {
    m_nModalResult = result;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // Wake the loop if it waits for a message.
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
    }
}

// Alternates an idle phase, entered when the queue is empty, with a pumping phase. It returns
// m_nModalResult once ContinueModal is false. When the pump reports WM_QUIT, it posts the quit
// again so outer loops end too, and returns -1.
int CWnd::RunModalLoop(DWORD flags) {
    bool idle = true;
    // MLF_SHOWONIDLE on a hidden window delays showing it until the first idle moment, or a
    // WM_SYSKEYDOWN or message 0x118 while pumping.
    bool showOnIdle = (flags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    HWND parent = ::GetParent(m_hWnd);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    MSG msg;
    for (;;) {
        // Phase 1: nothing waits. Show the window the first time, tell the owner.
        while (idle && !::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showOnIdle) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                showOnIdle = false;
            }
            if (!(flags & MLF_NOIDLEMSG) && parent) {
                ::SendMessageA(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
            }
            if (!ContinueModal()) goto done;
            // idle is cleared, so idle work runs at most once until a qualifying message is
            // pumped.
            AfxDeleteTempMaps();
            idle = false;
        }
        // Phase 2: pump while messages wait.
        do {
            if (!AfxPumpMessage()) {
                ::PostQuitMessage(0);
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return -1;
            }
            if (showOnIdle && (msg.message == 0x118 || msg.message == WM_SYSKEYDOWN)) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                showOnIdle = false;
            }
            if (!ContinueModal()) goto done;
            // WM_PAINT and message 0x118 do not count as activity, so a run of them alone never
            // re-enters the idle phase.
            if (msg.message != WM_PAINT && msg.message != 0x118) idle = true;
        } while (::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    }
done:
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

// ---------------------------------------------------------------------------
// State and geometry

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }

namespace {
// The style word at `index` (GWL_STYLE or GWL_EXSTYLE); FALSE when it already was so.
BOOL ModifyStyleWord(HWND hWnd, int index, DWORD remove, DWORD add, UINT swpFlags) {
    // Removal is applied before addition, so a bit named in both ends up set. An unchanged word
    // returns FALSE without writing or repositioning.
    DWORD style = static_cast<DWORD>(::GetWindowLongA(hWnd, index));
    DWORD newStyle = (style & ~remove) | add;
    if (style == newStyle) return FALSE;
    ::SetWindowLongA(hWnd, index, static_cast<LONG>(newStyle));
    // SetWindowPos with no move, size, z-order or activation change only applies swpFlags, such as
    // SWP_FRAMECHANGED, which makes the system recompute the frame after a style change.
    if (swpFlags) ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(HWND hWnd, DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyStyleWord(hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(HWND hWnd, DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyStyleWord(hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) { return ModifyStyle(m_hWnd, remove, add, swpFlags); }
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyStyleEx(m_hWnd, remove, add, swpFlags);
}

// Returns the previous id, since SetWindowLongPtrA returns the old value.
int CWnd::SetDlgCtrlID(int id) {
    return static_cast<int>(::SetWindowLongPtrA(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(id)));
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

// A RECT is two POINTs in a row, left-top then right-bottom, so each corner is converted on its
// own. ScreenToClient does the same.
void CWnd::ClientToScreen(LPRECT rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

void CWnd::ScreenToClient(LPRECT rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

void CWnd::MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const {
    ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, points, count);
}

void CWnd::MapWindowPoints(CWnd* to, LPRECT rect) const {
    ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

// Centres over the alternate owner or the owner, but a child always centres in its parent's client
// area; with neither, the work area is used. For example, a 200x100 window in an area from (0,0)
// to (800,600) goes to (300,250).
void CWnd::CenterWindow(CWnd* alternateOwner) {
    HWND center = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (GetStyle() & WS_CHILD) center = ::GetParent(m_hWnd);
    RECT area;
    if (center) {
        ::GetWindowRect(center, &area);
        if (GetStyle() & WS_CHILD) ::GetClientRect(center, &area);
    } else {
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    int w = rc.right - rc.left;
    int h = rc.bottom - rc.top;
    int x = (area.left + area.right - w) / 2;
    int y = (area.top + area.bottom - h) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Climbs parents while WS_CHILD is set. Returns the first non-child, which may be this window
// itself, wrapped temporarily if it has no object.
CWnd* CWnd::GetTopLevelParent() const {
    HWND hWnd = m_hWnd;
    while (hWnd && (::GetWindowLongA(hWnd, GWL_STYLE) & WS_CHILD)) hWnd = ::GetParent(hWnd);
    return FromHandle(hWnd);
}

// ---------------------------------------------------------------------------
// Painting, text, items

void CWnd::InvalidateRgn(CRgn* rgn, BOOL erase) {
    ::InvalidateRgn(m_hWnd, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr, erase);
}

BOOL CWnd::RedrawWindow(LPCRECT rectUpdate, CRgn* rgnUpdate, UINT flags) {
    return ::RedrawWindow(m_hWnd, rectUpdate, rgnUpdate ? static_cast<HRGN>(rgnUpdate->m_hObject) : nullptr, flags);
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
// A null dc returns 0 without calling the system.
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }
CDC* CWnd::BeginPaint(LPPAINTSTRUCT paint) { return CDC::FromHandle(::BeginPaint(m_hWnd, paint)); }

CString CWnd::GetWindowTextOf(HWND hWnd) {
    // Some controls (rich edit) count characters, not bytes, in their length:
    // leave room for a double-byte character each.
    int n = ::GetWindowTextLengthA(hWnd) * 2 + 1;
    CString text;
    ::GetWindowTextA(hWnd, text.GetBuffer(n), n + 1);
    text.ReleaseBuffer();
    return text;
}

void CWnd::GetWindowText(CString& text) const { text = GetWindowTextOf(m_hWnd); }

void CWnd::SetFont(CFont* font, BOOL redraw) {
    ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        ::SendMessageA(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

// The direct child with this id is taken at once only if it has no children of its own. Otherwise
// every child is walked in z order, depth first, and the first match with an object is returned
// (permanent objects only when onlyPermanent is set).
CWnd* CWnd::GetDescendantWindow(int id, BOOL onlyPermanent) const {
    HWND child = ::GetDlgItem(m_hWnd, id);
    if (child) {
        if (::GetTopWindow(child) == nullptr) {
            CWnd* wnd = onlyPermanent ? FromHandlePermanent(child) : FromHandle(child);
            if (wnd) return wnd;
        }
    }
    for (HWND h = ::GetTopWindow(m_hWnd); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (::GetDlgCtrlID(h) == id) {
            CWnd* wnd = onlyPermanent ? FromHandlePermanent(h) : FromHandle(h);
            if (wnd) return wnd;
        }
        if (::GetTopWindow(h)) {
            // A stack CWnd wraps the child handle only for the recursive call. m_hWnd is cleared
            // before the wrapper is destroyed, so its destructor does nothing.
            CWnd tmp;
            tmp.m_hWnd = h;
            CWnd* found = tmp.GetDescendantWindow(id, onlyPermanent);
            tmp.m_hWnd = nullptr;
            if (found) return found;
        }
    }
    return nullptr;
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    // Cleared first, so a missing item yields an empty string and 0.
    text.Empty();
    if (!item) return 0;
    text = GetWindowTextOf(item);
    return text.GetLength();
}

// Scans ids first..last inclusive and returns the first checked one, or 0 if none is checked.
int CWnd::GetCheckedRadioButton(int first, int last) const {
    for (int id = first; id <= last; ++id) {
        if (::IsDlgButtonChecked(m_hWnd, id)) return id;
    }
    return 0;
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

CWnd* CWnd::GetNextDlgGroupItem(CWnd* control, BOOL previous) const {
    return FromHandle(::GetNextDlgGroupItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask) {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
}

// The highest position the thumb can reach is nMax minus (page - 1). For example, range 0..99 with
// page 10 gives 90, and page 0 or 1 leaves nMax. If the info cannot be read, the result is 0.
int CWnd::GetScrollLimit(int bar) {
    SCROLLINFO info{};
    if (!GetScrollInfo(bar, &info, SIF_RANGE | SIF_PAGE)) return 0;
    int limit = info.nMax;
    if (info.nPage > 1) limit -= static_cast<int>(info.nPage) - 1;
    return limit;
}

int CWnd::ScrollWindowEx(int dx, int dy, LPCRECT scroll, LPCRECT clip, CRgn* rgnUpdate, LPRECT rectUpdate,
                         UINT flags) {
    return ::ScrollWindowEx(m_hWnd, dx, dy, scroll, clip, rgnUpdate ? static_cast<HRGN>(rgnUpdate->m_hObject) : nullptr,
                            rectUpdate, flags);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
    // Sends to each child in z order. With deep set, it recurses into that child's children
    // straight after, through a stack wrapper as in GetDescendantWindow.
    for (HWND h = ::GetTopWindow(m_hWnd); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        ::SendMessageA(h, message, wParam, lParam);
        if (deep && ::GetTopWindow(h)) {
            CWnd tmp;
            tmp.m_hWnd = h;
            tmp.SendMessageToDescendants(message, wParam, lParam, deep);
            tmp.m_hWnd = nullptr;
        }
    }
}

CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
BOOL CWnd::SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }
CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    // The caption defaults to the application name, and this window is the owner of the box.
    return plm::ShowMessageBox(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// ---------------------------------------------------------------------------
// Default handlers

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// Each default handler passes the current message on through Default, so an override that calls
// the base keeps standard behaviour. The parameters are unused because t_lastMsg carries the
// originals.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnNcPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnMoving(UINT, LPRECT) { Default(); }
void CWnd::OnSizing(UINT, LPRECT) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnActivateApp(BOOL, DWORD) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnNcMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysChar(UINT, UINT, UINT) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
LRESULT CWnd::OnMenuChar(UINT, UINT, CMenu*) { return Default(); }
void CWnd::OnInitMenu(CMenu*) { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
void CWnd::OnMenuSelect(UINT, UINT, HMENU) { Default(); }

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
    LRESULT result = 0;
    // A control with a permanent object may supply its own brush through reflection. Its handler's
    // result is returned as the brush.
    if (wnd && ReflectLastMsg(wnd->m_hWnd, &result)) return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    // Owner-drawn menu items go to the CMenu bound to the menu handle. Other items are reflected
    // to the control. The default runs only when neither takes the message.
    if (dis->CtlType == ODT_MENU) {
        CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(dis->hwndItem));
        if (menu) {
            menu->DrawItem(dis);
            return;
        }
    } else if (ReflectLastMsg(dis->hwndItem)) {
        return;
    }
    Default();
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) {
    if (mis->CtlType == ODT_MENU) {
        // WM_MEASUREITEM has no window handle. So menus are found by item id, and controls by
        // CtlID among all descendants with permanent objects.
        CMenu* menu = CMenu::FindPopupMenuFromID(this, mis->itemID);
        if (menu) {
            menu->MeasureItem(mis);
            return;
        }
    } else {
        CWnd* child = GetDescendantWindow(static_cast<int>(mis->CtlID), TRUE);
        if (child && child->SendChildNotifyLastMsg()) return;
    }
    Default();
}

int CWnd::OnCompareItem(int, LPCOMPAREITEMSTRUCT cis) {
    LRESULT result = 0;
    // The reflected comparison result is returned as is.
    if (ReflectLastMsg(cis->hwndItem, &result)) return static_cast<int>(result);
    return static_cast<int>(Default());
}

void CWnd::OnDeleteItem(int, LPDELETEITEMSTRUCT dis) {
    if (ReflectLastMsg(dis->hwndItem)) return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar* bar) {
    // The message is reflected to the scroll bar control first. A null bar goes straight to
    // Default.
    if (bar && bar->SendChildNotifyLastMsg()) return;
    Default();
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar* bar) {
    if (bar && bar->SendChildNotifyLastMsg()) return;
    Default();
}

void CWnd::OnParentNotify(UINT message, LPARAM lParam) {
    // For these two events lParam holds the child's handle, so only they are reflected.
    if ((LOWORD(message) == WM_CREATE || LOWORD(message) == WM_DESTROY)) {
        if (ReflectLastMsg(reinterpret_cast<HWND>(lParam))) return;
    }
    Default();
}

// Maps only the messages whose defaults reflect to children. WM_DELETEITEM always answers TRUE and
// WM_PARENTNOTIFY answers 0. Unmapped messages reach DefWindowProc through WindowProc.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_DRAWITEM()
    ON_WM_MEASUREITEM()
    ON_WM_CTLCOLOR()
    AFX_WM(WM_COMPAREITEM, AFX_SET_RESULT(self->OnCompareItem((int)m.wParam, reinterpret_cast<LPCOMPAREITEMSTRUCT>(m.lParam)));)
    AFX_WM(WM_DELETEITEM, self->OnDeleteItem((int)m.wParam, reinterpret_cast<LPDELETEITEMSTRUCT>(m.lParam)); AFX_SET_RESULT(TRUE);)
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    AFX_WM(WM_PARENTNOTIFY, self->OnParentNotify((UINT)m.wParam, m.lParam); AFX_SET_RESULT(0);)
END_MESSAGE_MAP()
