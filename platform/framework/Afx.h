// The window framework: include this one header in window code.
//
// A small layer of our own over the Win32 API in the shape of the classic C++
// application framework: CWinApp, CWnd, CDialog, message maps, data exchange,
// control wrappers, GDI objects, CString (ANSI, code page 936).
//
// How to build a window on it
// ---------------------------
// 1. Derive from CDialog (or a control class) and declare the handlers:
//        class CMyDlg : public CDialog {
//        public:
//            explicit CMyDlg(CWnd* parent = nullptr) : CDialog(IDD_MY, parent) {}
//        protected:
//            void DoDataExchange(CDataExchange* pDX) override;
//            BOOL OnInitDialog() override;
//            BOOL PreTranslateMessage(MSG* pMsg) override;
//            void OnTimer(UINT_PTR nIDEvent);
//            void OnScan();
//            void OnClickList(NMHDR* pNMHDR, LRESULT* pResult);
//            CListCtrl m_list;
//            DECLARE_MESSAGE_MAP()
//        };
// 2. List them in the .cpp, by bare name (no class, no "&"):
//        BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//            ON_WM_TIMER()
//            ON_BN_CLICKED(IDC_SCAN, OnScan)
//            ON_NOTIFY(NM_CLICK, IDC_LIST, OnClickList)
//        END_MESSAGE_MAP()
//    Each macro calls a handler of a fixed name and signature (ON_WM_TIMER ->
//    OnTimer(UINT_PTR)); a wrong signature does not compile. A handler that
//    wants the window's usual behaviour calls the base (CDialog::OnTimer(id))
//    or Default().
// 3. Controls handle their own notifications with the reflected forms:
//    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw), ON_CONTROL_REFLECT(...),
//    ON_WM_CTLCOLOR_REFLECT() -> HBRUSH CtlColor(CDC*, UINT); the parent then
//    does not see them. The _EX forms (ON_NOTIFY_REFLECT_EX ...) return BOOL:
//    FALSE lets the parent see the notification too. Owner-drawn buttons,
//    headers, combo and list boxes override DrawItem/MeasureItem.
// 4. Bind controls of a dialog with DDX_Control in DoDataExchange (this calls
//    the control class's PreSubclassWindow); DDX_Text/DDX_Check copy values.
// 5. Run it: CMyDlg dlg(this); if (dlg.DoModal() == IDOK) ...
//    Message boxes: CWnd::MessageBox and AfxMessageBox (both through
//    plm::ShowMessageBox, which tests answer).
//
// Run-time class names: DECLARE_DYNAMIC(CMyList) in the class and
// IMPLEMENT_DYNAMIC(CMyList, CListCtrl) in its source; IsKindOf(RUNTIME_CLASS(...)).
//
// Texts are GBK bytes. A CString goes to a printf-style function as
// (LPCSTR)s or s.GetString(). Temporary wrappers (FromHandle, GetDlgItem,
// SelectObject's result) stay valid while their handle exists; never delete them.
// Everything here belongs to the interface thread. Another thread may call a
// wrapper that only sends a message to its window (the interface thread then
// handles it), but nothing that returns a wrapper object (FromHandle,
// GetDlgItem, GetFont, SelectObject ...): those keep maps of the interface thread.
#pragma once

#include "platform/framework/AfxWin32.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/framework/AfxRes.h"
#include "platform/framework/MessageMap.h"
#include "platform/framework/Point.h"
#include "platform/framework/Rect.h"
#include "platform/framework/RuntimeClass.h"
#include "platform/framework/Size.h"
#include "platform/framework/String.h"

#include "platform/framework/Bitmap.h"
#include "platform/framework/Brush.h"
#include "platform/framework/ClientDC.h"
#include "platform/framework/DC.h"
#include "platform/framework/Font.h"
#include "platform/framework/GdiObject.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/Menu.h"
#include "platform/framework/PaintDC.h"
#include "platform/framework/Pen.h"
#include "platform/framework/Rgn.h"
#include "platform/framework/WindowDC.h"

#include "platform/framework/StringArray.h"
#include "platform/framework/StringList.h"
#include "platform/framework/Time.h"
#include "platform/framework/WaitCursor.h"

#include "platform/framework/CmdTarget.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/Wnd.h"

#include "platform/framework/Button.h"
#include "platform/framework/ComboBox.h"
#include "platform/framework/DateTimeCtrl.h"
#include "platform/framework/Edit.h"
#include "platform/framework/HeaderCtrl.h"
#include "platform/framework/ListBox.h"
#include "platform/framework/ListCtrl.h"
#include "platform/framework/ProgressCtrl.h"
#include "platform/framework/RichEditCtrl.h"
#include "platform/framework/ScrollBar.h"
#include "platform/framework/Static.h"
#include "platform/framework/ToolTipCtrl.h"
#include "platform/framework/TreeCtrl.h"
