// CDlgAssaist: the assistant panel, a scrolling child of the assistant frame.
// It shows advice for the stage of the work (before a scan, after a quick,
// a full partition or a deep scan), the running count of carved files while
// a deep scan runs, and buttons that start the main window's scans by
// pressing the main window's own buttons, so that every refusal of the main
// window's handlers applies to them too.
//
// The main window is the one window handed to SetMainWindow: a window of
// another process with the same title is never pressed, and only this
// process's own volume picker or disk-range chooser holds the panel back.
#pragma once
#include <cstdint>

#include "controls/ButtonST/BtnSTast.h"
#include "platform/framework/Afx.h"
#include "platform/kits/HyperLink.h"
#include "res/resource.h"

class CDlgAssaist : public CDialog {
public:
    enum { IDD = IDD_ASSAIST };
    // Layout numbers.
    enum { kLayoutStart = 0, kLayoutScan = 1, kLayoutDeep = 2 };

    explicit CDlgAssaist(CWnd* parent = nullptr);
    ~CDlgAssaist() override;

    void LayoutStart();
    void LayoutQuickScan();
    void LayoutFullScan();
    void LayoutDeepScan();
    int GetLayout() const { return m_nLayout; }

    // While 0 the buttons, the link and the texts stay disabled. Returns 1.
    int SetEnabled(BOOL enabled);
    BOOL IsPanelEnabled() const { return m_bEnabled; }

    // The window whose buttons the panel presses (null: none).
    void SetMainWindow(HWND main) { m_hMainWnd = main; }
    HWND GetMainWindow() const { return m_hMainWnd; }

    // The command of the five scan buttons: the main window's hidden button,
    // then its scan button with the caption that belongs to `id`.
    void ClickMainButton(UINT id);
    // The main window's scan button that panel button `id` presses, or null.
    static const char* MainButtonCaption(UINT id);
    // Decimal with "," between groups of three digits from 1,000 up to
    // below 10^18; none for smaller, negative or larger numbers.
    static CString FormatCount(int64_t n);

    int GetScrollPosition() const { return m_nScrollPos; }

    void OnOK() override {}
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void OnTimer(UINT_PTR id);
    void OnPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnKillFocus(CWnd* newWnd);
    void OnSize(UINT type, int cx, int cy);
    void OnScanButton(UINT id);
    void OnNoNames();
    void OnWhatIsDeepScan();
    void OnOtherTypes();
    void OnFeedback();
    DECLARE_MESSAGE_MAP()

private:
    struct Layout;
    void ApplyLayout(const Layout& layout);
    // Moves the contents by `delta` pixels of position (positive: down the page).
    void ScrollBy(int delta);
    void EndDrag();
    int MaxScroll() const { return m_rcTotal.Height() - m_nPage; }
    static void OpenPage(const char* target);

    BYTE m_bLayoutPending = 0;
    int m_nLayout = kLayoutStart;
    BYTE m_bEnabled = 1;
    HCURSOR m_hAfterDragCursor = nullptr;
    HCURSOR m_hDragCursor = nullptr;
    CRect m_rcTotal;
    int m_bDragging = 0;
    CPoint m_ptLast;
    int m_nScrollPos = 0;
    int m_nPage = 0;
    HWND m_hMainWnd = nullptr;

    CBtnSTast m_btnFeedback;       // 1093
    CHyperLink m_linkContact;      // 1065
    CBtnSTast m_btnQuickScan;      // 1063
    CBtnSTast m_btnDiskDeepScan;   // 1062
    CBtnSTast m_btnFullScan;       // 1084
    CBtnSTast m_btnPartitionDeepScan;  // 1055
    CBtnSTast m_btnChangeFilter;   // 1095
    CBtnSTast m_btnWhatIsDeepScan; // 1058
    CBtnSTast m_btnOtherTypes;     // 1056
    CBtnSTast m_btnNoNames;        // 1057
};
