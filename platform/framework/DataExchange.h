// Dialog data exchange. A dialog's DoDataExchange lists its controls:
//     void CMyDlg::DoDataExchange(CDataExchange* pDX) {
//         CDialog::DoDataExchange(pDX);
//         DDX_Control(pDX, IDC_LIST, m_list);    // binds the member to control IDC_LIST
//         DDX_Text(pDX, IDC_NAME, m_strName);    // copies the text in or out
//         DDX_Check(pDX, IDC_ALL, m_nAll);       // check state 0/1/2
//     }
// UpdateData(FALSE) (run by CDialog::OnInitDialog) fills the controls,
// UpdateData(TRUE) (run by CDialog::OnOK) reads them back; a value that does
// not convert shows a message box, puts the focus on the control and keeps the
// dialog open.
#pragma once
#include "platform/framework/AfxWin32.h"
#include "platform/framework/String.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // The control that the last exchange worked on (focus target after a failure).
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Ends the exchange: UpdateData returns FALSE.
    [[noreturn]] void Fail();

    struct Failure {};

private:
    HWND m_hWndLastControl = nullptr;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, DWORD& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
