/*
 * Shows one long operation's progress without talking to the worker. The operation number in
 * g_nOperation and the device set through SetDiskDevice or SetVolumeDevice choose the texts once
 * in OnInitDialog, and two timers then poll shared globals. The 10 ms timer moves the bar, copies
 * a new elapsed caption and rewrites the title bar. The 1 s timer animates or fills the elapsed
 * line during recovery and the virtual-system build, and shows the remaining caption for other
 * operations. The first tick that finds g_bWorkerRunning clear fills the bar and ends the dialog,
 * while Stop cancels through the engine instead.
 */
#include "dialogs/DLGRecoverProgress.h"

#include <string>

#include "common/CompareNoCase.h"
#include "common/Globals.h"
#include "dialogs/DialogKeys.h"
#include "controls/TitleBanner.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/RecoveryEngine.h"

BEGIN_MESSAGE_MAP(CDLGRecoverProgress, CDialog)
    ON_WM_TIMER()
    ON_WM_NCHITTEST()
    ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kFastTimer = 1;  // 10 ms: bar, elapsed line, title bar, the worker's end
constexpr UINT_PTR kSlowTimer = 2;  // 1 s: the remaining line or the recovery's sub-step
constexpr COLORREF kBannerLeft = 0x00CC9966;
constexpr COLORREF kBannerRight = 0x00CC9933;
constexpr COLORREF kLineDark = 0x00A4A0A0;
constexpr COLORREF kLineLight = 0x00FFFFFF;
constexpr char kClusterLinkStatus[] = "Getting all cluster link of the file ...";
// Only the first 30 characters of the worker's status are compared with kClusterLinkStatus.
constexpr size_t kClusterLinkCompared = 30;
// The four texts of the elapsed line's animation, each a step longer than the one before;
// NextClusterLinkText cycles through them.
const char* const kClusterLinkTexts[] = {"正在获取文件簇链 ...", "正在获取文件簇链,请 ...",
                                         "正在获取文件簇链,请稍 ...", "正在获取文件簇链,请稍候 ..."};

} // namespace

CDLGRecoverProgress::CDLGRecoverProgress(CWnd* parent) : CDialog(IDD_RECOVER_PROGRESS, parent) {
    // The flag stays clear from here until Stop sets it in OnCancel.
    g_bWorkerStopped = false;
}

void CDLGRecoverProgress::SetDiskDevice(int disk) { m_strDevice.Format("硬盘 %d", disk); }

void CDLGRecoverProgress::SetVolumeDevice(const char* path) {
    m_strDevice.Empty();
    // Only the first character is used: "E:\data" and "E" both give "E:\".
    if (path && path[0]) m_strDevice.Format("%c:\\", path[0]);
}

CString CDLGRecoverProgress::CaptionPrefix(int operation) {
    // The prefixes of operations 1 to 9 open a parenthesis that WindowCaption closes after the
    // percentage; unknown operations get an empty prefix.
    switch (operation) {
    case 1: return "正在扫描 ...( ";
    case 2: return "正在恢复文件 ...( ";
    case 3: return "正在构建虚拟系统 ...( ";
    case 4: return "正在重置变量 ...( ";
    case 5: return "正在释放变量 ...( ";
    case 6: return "深度扫描中 ...( ";
    case 7: return "Decrypting fils ...( ";
    case 8: return "Extracting data ...( ";
    case 9: return "重建FAT文件分配表 ...( ";
    case 10: return "Tree nodes checking ...";
    default: return "";
    }
}

CString CDLGRecoverProgress::BannerTitle(int operation, const CString& device) {
    // Only the two scans and the virtual-system build (1, 6 and 3) name the device.
    switch (operation) {
    case 1: return "正在扫描 ( " + device + " )";
    case 2: return "正在恢复文件";
    case 3: return "正在构建虚拟系统 (" + device + " )";
    case 4: return "正在重置变量";
    case 5: return "正在释放变量";
    case 6: return "深度扫描中 ( " + device + " )";
    case 7: return "Decrypting fils";
    case 8: return "Extracting data";
    case 9: return "重建FAT文件分配表";
    case 10: return "Tree nodes checking ...";
    default: return "";
    }
}

CString CDLGRecoverProgress::WindowCaption(const CString& prefix, uint64_t done, uint64_t total) {
    // The same reading of the values as the big progress dialog, which also
    // shows 0 % while there is no total to divide by.
    const int percent = CDlgMultyProcess::ComputeProgress(done, total).percent;
    // At 100 % or more the title shows 99 % and drops the counts; below that, done 30 of total 100
    // gives the prefix followed by "30 % ) - 30/100".
    if (percent >= 100) return prefix + "99 % )";
    return prefix + CString(std::to_string(percent) + " % ) - " + std::to_string(static_cast<int64_t>(done)) + "/" +
                            std::to_string(static_cast<int64_t>(total)));
}

CString CDLGRecoverProgress::NextClusterLinkText(const CString& current) {
    constexpr int count = static_cast<int>(sizeof kClusterLinkTexts / sizeof kClusterLinkTexts[0]);
    for (int i = 0; i < count; ++i)
        if (current == kClusterLinkTexts[i]) return kClusterLinkTexts[(i + 1) % count];
    return kClusterLinkTexts[0];
}

void CDLGRecoverProgress::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ELAPSED_TIME, m_stElapsed);
    DDX_Control(dx, IDC_REMAINING_TIME, m_stRemaining);
    DDX_Control(dx, IDCANCEL, m_btnStop);
    DDX_Control(dx, IDC_PROGRESS, m_progress);
}

BOOL CDLGRecoverProgress::OnInitDialog() {
    CDialog::OnInitDialog();
    // The shared captions are emptied before any tick reads them, so text left over from an
    // earlier operation is not shown.
    g_strElapsedCaption.Clear();
    g_strRemainingCaption.Clear();
    m_stElapsed.SetWindowText("");
    m_stRemaining.SetWindowText("");
    m_progress.SetRange(0, 100);

    m_bEnded = false;
    m_strElapsedSource.Empty();
    // The prefix and the banner are fixed here, so g_nOperation and the device must be set before
    // the dialog is created.
    m_strCaptionPrefix = CaptionPrefix(g_nOperation);
    m_strBannerTitle = BannerTitle(g_nOperation, m_strDevice);
    // The two releases cannot be stopped, so the button is hidden for them.
    if (g_nOperation == 4 || g_nOperation == 5) m_btnStop.ShowWindow(SW_HIDE);

    // Layout waits for the first tick of either timer, which calls LayOut once.
    m_bLayoutPending = 1;
    SetTimer(kFastTimer, 10);
    SetTimer(kSlowTimer, 1000);
    return TRUE;
}

void CDLGRecoverProgress::LayOut() {
    CRect outer(0, 0, 500, 150);
    // The client origin, in screen coordinates, becomes the window's top-left corner, and the
    // window takes 500 x 150 pixels.
    ClientToScreen(&outer);
    MoveWindow(&outer);
    CRect c;
    GetClientRect(&c);
    const int L = c.left, T = c.top, R = c.right, W = c.Width();
    // The controls sit below the 49-pixel banner and the separator lines at y 50 and 51; the
    // remaining line takes the left half, leaving the right side to Stop.
    m_progress.MoveWindow(L, T + 53, R - L, 20);
    m_stElapsed.MoveWindow(L, T + 76, R - L, 20);
    m_stRemaining.MoveWindow(L, T + 96, W / 2 - L, 20);
    m_btnStop.MoveWindow(R - 70, T + 98, 60, 20);
}

void CDLGRecoverProgress::ShowLine(CStatic& line, const CString& text) {
    CString shown;
    line.GetWindowText(shown);
    // Comparing first keeps a line that is rewritten every second from being repainted when its
    // text has not changed.
    if (shown == text) return;
    line.SetWindowText(text);
    line.Invalidate();
}

void CDLGRecoverProgress::OnTimer(UINT_PTR id) {
    // Ticks already queued when the dialog ended, whether by the worker's end or by Stop, are
    // ignored.
    if (m_bEnded) return;
    if (m_bLayoutPending) {
        m_bLayoutPending = 0;
        LayOut();
    }

    if (id == kFastTimer) {
        // Each value is loaded once, so the bar and the title bar show the same pair.
        const uint64_t done = g_qwProgressDone.load();
        const uint64_t total = g_qwProgressTotal.load();
        m_progress.SetPos(CDlgMultyProcess::ComputeProgress(done, total).percent);
        // Only a new caption replaces the line: the recovery's animation
        // (timer 2) stays until the worker has something else to say.
        const CString elapsed(g_strElapsedCaption.Get());
        if (elapsed != m_strElapsedSource) {
            m_strElapsedSource = elapsed;
            ShowLine(m_stElapsed, elapsed);
        }
        // During the two releases, the banner area is invalidated with erasing on every 10 ms
        // tick.
        if (g_nOperation == 4 || g_nOperation == 5) {
            CRect c;
            GetClientRect(&c);
            InvalidateRect(CRect(c.left, c.top, c.right, c.top + kBannerHeight), TRUE);
        }
        m_strCaption = WindowCaption(m_strCaptionPrefix, done, total);
        SetWindowText(m_strCaption);
    } else if (id == kSlowTimer) {
        // While files are recovered, the line animates only while the status starts with the
        // cluster-chain text. It is written directly, bypassing ShowLine and m_strElapsedSource,
        // so the fast timer replaces it only when the elapsed caption changes.
        if (g_nOperation == 2) {
            const std::string status = g_szRecoverStatus.Get();
            if (!status.empty() && status.size() >= kClusterLinkCompared &&
                CompareNoCaseN(status.c_str(), kClusterLinkStatus, kClusterLinkCompared)) {
                CString shown;
                m_stElapsed.GetWindowText(shown);
                m_stElapsed.SetWindowText(NextClusterLinkText(shown));
                m_stElapsed.Invalidate();
            }
        } else if (g_nOperation == 3) {
            const std::string status = g_szRecoverStatus.Get();
            if (!status.empty()) {
                m_stElapsed.SetWindowText(status.c_str());
                m_stElapsed.Invalidate();
            }
        } else {
            // Every other operation refreshes the remaining line once a second.
            ShowLine(m_stRemaining, CString(g_strRemainingCaption.Get()));
        }
    }

    // Checked on both timers after the texts are updated, so the last values are shown. The bar is
    // then forced to 100 and painted at once, both timers are stopped, and OnOK ends the dialog
    // with IDOK.
    if (!g_bWorkerRunning.load()) {
        m_progress.SetPos(100);
        Invalidate(FALSE);
        UpdateWindow();
        m_bEnded = true;
        KillTimer(kFastTimer);
        KillTimer(kSlowTimer);
        OnOK();
        return;
    }
    CDialog::OnTimer(id);
}

void CDLGRecoverProgress::OnCancel() {
    // Asks the engine to stop and ends at once with IDCANCEL, without waiting for the worker's own
    // end; m_bEnded keeps ticks still queued from touching the closing window.
    g_Engine.RequestCancel();
    g_bWorkerStopped = true;
    m_bEnded = true;
    CDialog::OnCancel();
}

BOOL CDLGRecoverProgress::PreTranslateMessage(MSG* msg) {
    if (IsSwallowedDialogKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

// The dialog is dragged by its body.
LRESULT CDLGRecoverProgress::OnNcHitTest(CPoint point) {
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    // Points outside the client area, on the frame, keep their default hit result.
    if (client.PtInRect(point)) return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

void CDLGRecoverProgress::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    const int L = c.left, T = c.top, W = c.Width();
    {
        CDC scratch;
        CBitmap unusedPicture;
        g_TitleBanner.SetLightText(0);
        // The scratch DC and the empty bitmap are only handed to Draw; the icon drawn below lands
        // in the picture rectangle passed here (at 6, 8, 32 x 32 pixels).
        g_TitleBanner.Draw(&dc, &scratch, CRect(L, T, c.right, T + kBannerHeight), CRect(L + 6, T + 8, L + 38, T + 40),
                           &unusedPicture, m_strBannerTitle, "", L + 48, kBannerLeft, kBannerRight, 3, 1, 1);
    }
    if (HICON icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_BANNER))) dc.DrawIcon(L + 6, T + 8, icon);
    CPen dark(PS_SOLID, 1, kLineDark);
    CPen light(PS_SOLID, 1, kLineLight);
    // A dark line at y 50 over a light one at y 51 separates the 49-pixel banner from the bar; the
    // original pen is selected back before the pens are destroyed.
    CPen* old = dc.SelectObject(&dark);
    dc.MoveTo(0, 50);
    dc.LineTo(W, 50);
    dc.SelectObject(&light);
    dc.MoveTo(0, 51);
    dc.LineTo(W, 51);
    dc.SelectObject(old);
}
