// CDLGAssaistmain: the frame beside the main window that carries the
// assistant panel (template 206, modeless, without parent). For now an empty
// frame: the main window creates, docks, shows and hides it, and the calls it
// makes into the panel are accepted and change nothing yet.
#pragma once
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDLGAssaistmain : public CDialog {
public:
    enum { IDD = IDD_ASSAIST_MAIN };

    explicit CDLGAssaistmain(CWnd* parent = nullptr);
    ~CDLGAssaistmain() override;

    // Shows or hides the panel's control `id`. Returns 1.
    int ShowPanelItem(int id, int showCommand);
    // The panel's advice for a stage of the work.
    void ShowTipsBeforeScan();
    void ShowTipsAfterQuickScan();
    void ShowTipsAfterFullScan();
    void ShowTipsAfterDeepScan();
    // While 0 the panel's buttons stay disabled. Returns 1.
    int EnablePanel(BOOL enable);
    BOOL IsPanelEnabled() const { return m_bPanelEnabled; }

    BOOL PreTranslateMessage(MSG* msg) override;

private:
    BOOL m_bPanelEnabled = TRUE;
};
