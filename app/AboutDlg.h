// CAboutDlg: the About box (template 100), opened from the main window's
// system menu and its Help menu.
#pragma once
#include "platform/framework/Afx.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
