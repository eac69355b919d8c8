// A "tip of the day" dialog: one line of the tips file "Tips.txt" beside the
// program at a time, its place in the file remembered in the application's
// profile (section "Tip"). Nothing in the program opens it.
//
// Tips file: one tip per line; lines that start with a blank, a tab, a line
// feed or ';' are skipped. Up to four tab-separated fields: tip, header,
// footer, help id (decimal).
#pragma once
#include <cstdio>

#include "platform/framework/Afx.h"

class CTipDlg : public CDialog {
public:
    explicit CTipDlg(CWnd* parent = nullptr);
    // The same with another tips file than the one beside the program.
    CTipDlg(CWnd* parent, const char* tipsPath);
    ~CTipDlg() override;
    CTipDlg(const CTipDlg&) = delete;
    CTipDlg& operator=(const CTipDlg&) = delete;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    CButton m_cbStartup;      // 1085
    int m_bStartup = 0;       // show at start-up, exchanged with the hidden box 32780
    CString m_strTip;         // 32777
    CString m_strFooter;      // 32778
    CString m_strHeader;      // 32776
    FILE* m_pStream = nullptr;
    CString m_strLine;        // the line last read
    int m_nHelpID = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnNextTip();
    void OnMore();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnPaint();

    // Reads the next tip line into m_strLine and splits it into the tip,
    // header, footer and help id. A file that holds no tip at all is closed
    // (reading it again would only go round it) and the tip says so.
    void GetNextTipString();
    void Open(const char* path);

    DECLARE_MESSAGE_MAP()
};
