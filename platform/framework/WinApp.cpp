/*
 * Implements the application object. The constructor makes it the global that AfxGetApp returns.
 * InitApplication derives the executable's base name, the title and the profile path from the
 * module file name, and keeps the public pointers aimed at the private CString members that own
 * that text. The profile calls use the path InitApplication stores, so they rely on it having run
 * first.
 */
#include "platform/framework/WinApp.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/framework/Wnd.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {
// Each constructor sets this, and only the destructor of the object it still points at clears it,
// so a second CWinApp replaces the first here.
CWinApp* g_app = nullptr;
} // namespace

CWinApp* AfxGetApp() { return g_app; }

CWinApp::CWinApp(LPCSTR appName) {
    g_app = this;
    if (appName) {
        m_appName = appName;
        m_pszAppName = m_appName;
    }
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitApplication() {
    m_hInstance = AfxGetInstanceHandle();
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    CString full(path);
    // ReverseFind gives -1 when there is no backslash, so slash + 1 becomes 0. For
    // C:\App\Tool.exe, slash is 6, file is Tool.exe, dot is 4, and the name becomes Tool.
    int slash = full.ReverseFind('\\');
    CString file = full.Mid(slash + 1);
    int dot = file.ReverseFind('.');
    m_exeName = dot >= 0 ? file.Left(dot) : file;
    m_pszExeName = m_exeName;
    if (!m_pszAppName) {
        // AFX_IDS_APP_TITLE, else the program's name.
        CString title;
        m_appName = title.LoadString(0xE000) ? title : m_exeName;
        m_pszAppName = m_appName;
    }
    m_profileName = full.Left(slash + 1) + m_exeName + ".ini";
    m_pszProfileName = m_profileName;
    return TRUE;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

BOOL CWinApp::PreTranslateMessage(MSG* msg) { return AfxPreTranslateMessage(msg); }

BOOL CWinApp::OnIdle(LONG) {
    AfxDeleteTempMaps();
    return FALSE;
}

BOOL CWinApp::PumpMessage() { return AfxPumpMessage(); }

int CWinApp::Run() {
    MSG msg;
    LONG idleCount = 0;
    for (;;) {
        // OnIdle is called with a rising count until it returns FALSE or a message arrives. The
        // base OnIdle frees temporary handle objects and returns FALSE, so it runs once per idle
        // period.
        while (!::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) break;
        }
        // Messages are pumped until the queue is empty. A FALSE from PumpMessage ends the loop,
        // and ExitInstance's value becomes Run's result.
        do {
            if (!PumpMessage()) return ExitInstance();
            // The main window is gone: the program is over.
            if (m_pMainWnd && !m_pMainWnd->IsWindow()) {
                m_pMainWnd = nullptr;
                ::PostQuitMessage(0);
            }
            idleCount = 0;
        } while (::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        OnIdle(idleCount++);
    }
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)); }
HICON CWinApp::LoadIcon(LPCSTR name) const { return ::LoadIconA(AfxGetResourceHandle(), name); }
HCURSOR CWinApp::LoadCursor(UINT id) const { return ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)); }
HCURSOR CWinApp::LoadCursor(LPCSTR name) const { return ::LoadCursorA(AfxGetResourceHandle(), name); }

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
    return ::GetPrivateProfileIntA(section, entry, defaultValue, m_pszProfileName);
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
    char text[16];
    ::wsprintfA(text, "%d", value);
    return ::WritePrivateProfileStringA(section, entry, text, m_pszProfileName);
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    char text[4096] = {};
    ::GetPrivateProfileStringA(section, entry, defaultValue ? defaultValue : "", text, sizeof(text), m_pszProfileName);
    return CString(text);
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
    return ::WritePrivateProfileStringA(section, entry, value, m_pszProfileName);
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()
