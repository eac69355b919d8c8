// CDLGAssaistmain: the frame beside the main window that carries the
// assistant panel (template 206, modeless, without parent): a painted header
// of 74 pixels that reads "数据恢复助手", by which the user drags the frame,
// and the panel under it. The main window reaches the panel only through the
// frame's operations.
#pragma once
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDlgAssaist;

class CDLGAssaistmain : public CDialog {
public:
    enum { IDD = IDD_ASSAIST_MAIN };
    static constexpr int kHeaderHeight = 74;
    static constexpr int kPanelWidthAfterMove = 195;

    explicit CDLGAssaistmain(CWnd* parent = nullptr);
    ~CDLGAssaistmain() override;

    // Shows or hides the panel's control `id`. Returns 1.
    int ShowPanelItem(int id, int showCommand);
    // The panel's advice for a stage of the work.
    void ShowTipsBeforeScan();
    void ShowTipsAfterQuickScan();
    void ShowTipsAfterFullScan();
    void ShowTipsAfterDeepScan();
    // While 0 the panel's buttons stay disabled; nothing while there is no
    // panel. Returns 1.
    int EnablePanel(BOOL enable);
    BOOL IsPanelEnabled() const;
    // The main window whose buttons the panel presses.
    void SetMainWindow(HWND main);

    CDlgAssaist* GetPanel() const { return m_pPanel; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    void OnPaint();
    void OnMove(int x, int y);
    void OnMoving(UINT side, LPRECT rect);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnNcHitTest(CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    // Under the header, 195 pixels wide, down to the frame's bottom.
    void PlacePanel();

    BYTE m_bPanelPlaced = 0;
    CDlgAssaist* m_pPanel = nullptr;
    HWND m_hMainWnd = nullptr;  // kept for a panel made later
};
