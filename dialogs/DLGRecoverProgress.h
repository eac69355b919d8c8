// The compact progress dialog (template 153): a gradient title banner, a
// progress bar, two text lines and a Stop button. The main window shows it at
// shutdown while the exit release frees the results (g_nOperation 5); it also
// knows the captions of the other operations.
//
// Like the big progress dialog it never talks to the worker: a 10 ms and a
// 1 s timer read the progress values and the worker's texts, the title bar
// reads "<prefix> 30 % ) - 30/100", and the first tick that finds
// g_bWorkerRunning clear ends the dialog with IDOK. Stop asks the engine to
// stop and ends it at once with IDCANCEL; for the two releases (4 and 5) Stop
// is hidden and Escape swallowed, so the dialog stays until the end.
#pragma once
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDLGRecoverProgress : public CDialog {
public:
    enum { IDD = IDD_RECOVER_PROGRESS };
    static constexpr int kBannerHeight = 49;

    // Clears g_bWorkerStopped.
    explicit CDLGRecoverProgress(CWnd* parent = nullptr);

    // The device named in the banner of operations 1, 3 and 6: "硬盘 N", or
    // the drive of `path` ("E:\"; empty for an empty path).
    void SetDiskDevice(int disk);
    void SetVolumeDevice(const char* path);

    // ---- texts (no window needed) ----
    // The title-bar prefix and the banner title of an operation.
    static CString CaptionPrefix(int operation);
    static CString BannerTitle(int operation, const CString& device);
    // The title bar for `done` of `total`: "<prefix> p % ) - done/total"
    // below 100 %, "<prefix> 99 % )" from there on; 0 % while total is 0.
    static CString WindowCaption(const CString& prefix, uint64_t done, uint64_t total);
    // The next text of the elapsed line while a file's cluster chain is
    // collected: empty -> the first, each -> the next, the fourth -> the
    // first, anything else -> the first.
    static CString NextClusterLinkText(const CString& current);

    const CString& GetBannerTitle() const { return m_strBannerTitle; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnCancel() override;

    void OnTimer(UINT_PTR id);
    LRESULT OnNcHitTest(CPoint point);
    void OnPaint();

    DECLARE_MESSAGE_MAP()

private:
    // The first tick sizes the window to 500 x 150 and places the controls.
    void LayOut();
    // Sets `line` to `text` (and repaints it) when it shows something else.
    static void ShowLine(CStatic& line, const CString& text);

    uint8_t m_bLayoutPending = 0;
    bool m_bEnded = false;
    CString m_strDevice;
    CString m_strCaption;
    CString m_strElapsedSource;  // the elapsed caption last shown
    CString m_strBannerTitle;
    CString m_strCaptionPrefix;
    CStatic m_stElapsed;    // 1041
    CStatic m_stRemaining;  // 1040
    CButton m_btnStop;
    CProgressCtrl m_progress;
};
