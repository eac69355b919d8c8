/*
 * Holds the framework's process-wide services: the application object and main window, the module
 * resources come from, message boxes through plm::ShowMessageBox, window classes registered under
 * a name made from their arguments, and the message pump and program entry. AfxWinMain calls
 * InitApplication, InitInstance and Run in that order. When either of the first two fails,
 * ExitInstance gives the return value. Each message taken by AfxPumpMessage goes first through
 * PreTranslateMessage, and reaches TranslateMessage and DispatchMessageA only when nothing took
 * it.
 */
#include "platform/framework/AfxGlobals.h"

#include "platform/MessageBoxSeam.h"
#include "platform/framework/DC.h"
#include "platform/framework/GdiObject.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/Menu.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/Wnd.h"

#include <map>
#include <string>

namespace {
// Null means the program's own module, so AfxSetResourceHandle(nullptr) puts that back.
HINSTANCE g_resourceHandle = nullptr;
} // namespace

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

// A null name to GetModuleHandleA gives the module of the running executable.
HINSTANCE AfxGetInstanceHandle() { return ::GetModuleHandleA(nullptr); }

HINSTANCE AfxGetResourceHandle() { return g_resourceHandle ? g_resourceHandle : ::GetModuleHandleA(nullptr); }

void AfxSetResourceHandle(HINSTANCE module) { g_resourceHandle = module; }

LPCSTR AfxGetAppName() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pszAppName) return app->m_pszAppName;
    return "";
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    // Owned by the window the user works in, so the box stays in front of it.
    HWND owner = ::GetActiveWindow();
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main ? main->m_hWnd : nullptr;
    }
    // A child window cannot own a top-level box, so the owner is raised to its top-level window.
    if (owner && (::GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetAncestor(owner, GA_ROOT);
    // A box with no icon asked for gets the exclamation icon when its buttons are OK, OK/Cancel,
    // Yes/No or Yes/No/Cancel. Other button sets stay without an icon.
    if ((type & MB_ICONMASK) == 0) {
        switch (type & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
        case MB_YESNO:
        case MB_YESNOCANCEL:
            type |= MB_ICONEXCLAMATION;
            break;
        default:
            break;
        }
    }
    return plm::ShowMessageBox(owner, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
    CString text;
    text.LoadString(textId);
    // The default help id of -1 becomes the text id; the text overload ignores its help id.
    return AfxMessageBox(text, type, helpId == static_cast<UINT>(-1) ? textId : helpId);
}

LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    // Each made name maps to its own stored copy, so the pointer returned stays valid for the rest
    // of the run while the local buffer does not.
    static std::map<std::string, std::string> registered;
    // The name holds the instance, style, cursor, brush and icon, so equal arguments reuse one
    // class and different ones get a new class.
    char name[96];
    ::wsprintfA(name, "Plm:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()), classStyle,
                static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
    auto it = registered.find(name);
    if (it != registered.end()) return it->second.c_str();
    WNDCLASSA wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    WNDCLASSA existing{};
    // A class of that name already in this module is used as it is. The call fails only when both
    // lookup and registration fail; nothing is stored then, so a later call tries again.
    if (!::GetClassInfoA(wc.hInstance, name, &existing) && !::RegisterClassA(&wc)) return nullptr;
    return registered.emplace(name, name).first->second.c_str();
}

BOOL AfxInitRichEdit() {
    // Version 2 ("RichEdit20A") for the program's own controls; version 1
    // ("RICHEDIT") too, so a template may name either class.
    static HMODULE v2 = ::LoadLibraryA("riched20.dll");
    // Both libraries are loaded once, on the first call, and kept for the run. Only version 2
    // decides the result.
    static HMODULE v1 = ::LoadLibraryA("riched32.dll");
    (void)v1;
    return v2 != nullptr;
}

void AfxEnableControlContainer() {}

BOOL AfxPreTranslateMessage(MSG* msg) {
    // Offer the message to the window it is for and to each window above it,
    // up to the main window; dialogs among them let the dialog manager see
    // keys only after their own PreTranslateMessage.
    CWnd* main = AfxGetMainWnd();
    HWND stop = main ? main->m_hWnd : nullptr;
    // The walk starts at the message's window. Windows with no permanent wrapper are passed over,
    // but their parents are still offered the message.
    for (HWND hWnd = msg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
        if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
        // The walk stops after the main window, so no window above it sees the message. With no
        // main window, the walk goes to the top.
        if (hWnd == stop) break;
    }
    return FALSE;
}

BOOL AfxPumpMessage() {
    MSG msg;
    if (!::GetMessageA(&msg, nullptr, 0, 0)) return FALSE;
    CWinApp* app = AfxGetApp();
    // An application object routes pre-translation itself; without one, the window walk is used
    // directly.
    BOOL taken = app ? app->PreTranslateMessage(&msg) : AfxPreTranslateMessage(&msg);
    if (!taken) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return TRUE;
}

void AfxDeleteTempMaps() {
    CWnd::DeleteTempMap();
    CDC::DeleteTempMap();
    CGdiObject::DeleteTempMap();
    CMenu::DeleteTempMap();
    CImageList::DeleteTempMap();
}

int AfxWinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int showCommand) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_lpCmdLine = commandLine;
    app->m_nCmdShow = showCommand;
    // Common controls, including the date and bar classes, are registered before InitInstance, so
    // dialogs made there can use them.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&icc);
    if (!app->InitApplication()) return app->ExitInstance();
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
