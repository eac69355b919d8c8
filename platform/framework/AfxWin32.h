// The system headers every part of the framework layer needs, in one place so
// that their macros (SendMessage -> SendMessageA ...) are seen the same way by
// the layer and by window code. The program is an ANSI (code page 936) program:
// UNICODE stays undefined.
#pragma once
#ifdef UNICODE
#error "The framework layer is ANSI only"
#endif
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>

// <windowsx.h> defines SubclassWindow as a macro, which would rename
// CWnd::SubclassWindow; keep the member name intact whichever header came first.
#ifdef SubclassWindow
#undef SubclassWindow
#endif
// GetCurrentTime() is GetTickCount() to <winbase.h>; CTime has its own.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif
// A function-like macro of <winuser.h> that would hide CWnd::GetNextWindow.
#ifdef GetNextWindow
#undef GetNextWindow
#endif

class CWnd;
class CDC;
class CMenu;
class CFont;
class CBrush;
class CPen;
class CBitmap;
class CRgn;
class CGdiObject;
class CScrollBar;
class CImageList;
class CDataExchange;
class CString;
