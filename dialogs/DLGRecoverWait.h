// A bare progress dialog (template 181) that follows the FAT and NTFS
// engines' own long operations (g_qwEngineProgressDone of
// g_qwEngineProgressTotal). It ends itself with IDOK half a second after it
// finds g_bWorkerRunning clear; Escape, Enter, Up and Down are swallowed.
#pragma once
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDLGRecoverWait : public CDialog {
public:
    enum { IDD = IDD_RECOVER_WAIT };

    explicit CDLGRecoverWait(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    bool m_bEnded = false;
    CProgressCtrl m_progress;
};
