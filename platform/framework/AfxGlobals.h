// Process-wide services of the framework layer: the application object, the
// resource module, message boxes, window classes and the entry routine.
#pragma once
#include "platform/framework/AfxWin32.h"

class CWinApp;

CWinApp* AfxGetApp();
// The application's main window (CWinApp::m_pMainWnd), or null.
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Where dialog templates, strings, bitmaps and icons are loaded from
// (the program's own module unless set otherwise).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
LPCSTR AfxGetAppName();

// Message boxes of the framework go through plm::ShowMessageBox, so tests can
// answer them. The caption is the application's name; the owner is the
// active window of the program (none when it has none).
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = (UINT)-1);

// A window class for windows of the program's own kind; the name is made from
// the arguments and registered once.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);
// Loads the rich-edit libraries (RICHEDIT_CLASSA "RichEdit20A", and "RICHEDIT").
BOOL AfxInitRichEdit();
// Hosting of ActiveX controls in dialogs: nothing here hosts any, kept for the start-up sequence.
void AfxEnableControlContainer();

// Runs one message of the calling thread through the pre-translation walk and
// dispatch; FALSE when WM_QUIT was taken.
BOOL AfxPumpMessage();
// Offers a message to the PreTranslateMessage of the window it is for and of
// each of its parents (up to the main window). TRUE when one took it.
BOOL AfxPreTranslateMessage(MSG* msg);
// Frees the framework's temporary wrappers whose handles no longer exist.
void AfxDeleteTempMaps();

// The framework's program entry: runs the application object's InitInstance,
// Run and ExitInstance. The program's WinMain calls it.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
