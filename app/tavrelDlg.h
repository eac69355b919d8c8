// CTavrelDlg: the program's main window (template 102), run modally by the
// application until the program ends. It owns every control the user works
// with and routes each action to its handler.
#pragma once
#include <string>

#include "controls/ButtonST/BtnSTsys.h"
#include "controls/ButtonST/BtnSTtab.h"
#include "controls/ListCtrlEx.h"
#include "controls/MutiTreeCtrl.h"
#include "controls/XPButton.h"
#include "platform/framework/Afx.h"

class CTavrelDlg : public CDialog {
public:
    explicit CTavrelDlg(CWnd* pParent = nullptr);
    ~CTavrelDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Returns only when the three runtime libraries exist in "lib\" beside
    // the program; otherwise names the first missing one and ends the
    // process with exit code 9.
    void CheckRuntimeFiles();
    // The first of "GdiPlus", "msvcp80", "msvcr80" (".dll") missing from
    // "lib\" beside the program file `exePath`, or null when all exist. A
    // path too long for the 260-character buffers counts as missing.
    static const char* FindMissingRuntimeFile(const char* exePath);

    // The main window's rectangle for a full-screen client area of
    // `width` x `height`, and the assistant frame's when the main window
    // does not take the 800 x 600 size (empty otherwise).
    static void ComputePlacement(int width, int height, CRect& rcMain, CRect& rcAssistant);

    // Where each control goes for a client rectangle and a scan-mode name.
    struct Layout {
        CRect close, maximise, minimise, menu;
        CRect quickScan, fullScan, partitionDeepScan, diskDeepScan;
        CRect tree, splitter, list, filter, view, recover, searchEdit, search;
        CRect preview;  // the rich edit and the picture pane share it
        CRect status, progress;
    };
    static void ComputeLayout(const CRect& client, const std::string& modeName, Layout& out);

    // Places every control for `modeName`; the first call also docks the
    // assistant frame beside the main window.
    void LayoutControls(std::string modeName);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    HCURSOR OnQueryDragIcon();
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnClose();
    void OnDestroy();
    void OnPaint();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnTimer(UINT_PTR nIDEvent);

    // Frees the shared I/O buffer and deletes the preview temporary file;
    // both the close and the destroy processing come here, so each happens once.
    void ReleaseBufferAndPreview();

public:
    // ---- state ----
    std::string m_strModeName;
    std::string m_strWindowText = "Palimor";
    std::string m_strTitle = "Palimor";
    uint8_t m_bMaximized = 0;
    CRect m_rcSavedMain;
    CRect m_rcSavedAssistant;
    uint8_t m_bAssistantDocked = 0;
    uint8_t m_bInitialized = 0;
    CImageList m_ilMenuImages;
    uint8_t m_bRepaintAll = 0;
    uint8_t m_bCheckClickPending = 0;
    int m_nClickedRow = 0;
    std::string m_strSizeText;
    std::string m_strStatusText;
    std::string m_strLastPreviewFile;
    uint8_t m_bPreviewOnKey = 0;
    CBrush m_brFrame;
    CBrush m_brLight;
    CFont m_fontList;
    CFont m_fontStatus;
    CFont m_fontEdit;
    CFont m_fontScanButtons;
    CFont m_fontTitle;
    CFont m_fontSlogan;
    std::string m_strPreviewFile;
    CImageList m_ilFileList;
    CImageList m_ilTreeIcons;
    CImageList m_ilTreeStates;
    int m_bPictureShown = 0;
    int m_nSelectedRow = 0;
    CRect m_rcClient;
    Layout m_layout;  // the rectangles of the last layout
    CWnd* m_pAssistantFrame = nullptr;  // not owned here until the frame exists
    HBRUSH m_hbrStatus = nullptr;       // made on first use, kept for the run

    // ---- controls ----
    CXPButton m_btnView;
    CProgressCtrl m_progress;
    CXPButton m_btnFilter;
    CBtnSTtab m_btnFullScan;
    CBtnSTsys m_btnMenu;
    CBtnSTsys m_btnClose;
    CBtnSTsys m_btnMaximise;
    CBtnSTsys m_btnMinimise;
    CStatic m_stStatus;
    CStatic m_stPicture;
    CListCtrlEx m_listFiles;
    CRichEditCtrl m_reText;
    CMutiTreeCtrl m_treeFolders;
    CXPButton m_btnSearch;
    CXPButton m_btnRecover;
    CEdit m_editSearch;
    CBtnSTtab m_btnDiskDeepScan;
    CBtnSTtab m_btnPartitionDeepScan;
    CBtnSTtab m_btnQuickScan;

    HICON m_hIcon = nullptr;

    DECLARE_MESSAGE_MAP()
};
