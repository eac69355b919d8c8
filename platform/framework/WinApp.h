// CWinApp: the application object. The program defines exactly one, as a
// global, and overrides InitInstance (and ExitInstance). AfxWinMain runs
//     InitInstance -> (TRUE) Run, the message loop -> ExitInstance
// and a program whose InitInstance shows its main window modally returns FALSE
// from it, which ends the program after ExitInstance.
#pragma once
#include "platform/framework/CmdTarget.h"
#include "platform/framework/AfxRes.h"
#include "platform/framework/String.h"

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)

public:
    // Only one may exist; the name is the application's title (null: the
    // program's file name without extension).
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszExeName = nullptr;
    LPCSTR m_pszProfileName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    // The window whose end ends the message loop; dialogs without a parent are
    // owned by it.
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PumpMessage();

    HICON LoadIcon(UINT id) const;
    HICON LoadIcon(LPCSTR name) const;
    HICON LoadStandardIcon(LPCSTR name) const { return ::LoadIconA(nullptr, name); }
    HCURSOR LoadCursor(UINT id) const;
    HCURSOR LoadCursor(LPCSTR name) const;
    HCURSOR LoadStandardCursor(LPCSTR name) const { return ::LoadCursorA(nullptr, name); }

    // Settings of the application's profile (an .INI file named after the
    // application in its own folder).
    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);

    // Kept for the start-up sequence; the system draws 3-D controls by itself.
    BOOL Enable3dControls() { return TRUE; }
    BOOL Enable3dControlsStatic() { return TRUE; }
    void SetDialogBkColor(COLORREF = RGB(192, 192, 192), COLORREF = RGB(0, 0, 0)) {}

    // The standard Help command: nothing to show.
    void OnHelp() {}

    DECLARE_MESSAGE_MAP()

private:
    CString m_appName;
    CString m_exeName;
    CString m_profileName;
};
