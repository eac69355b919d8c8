#include "dialogs/DlgMultyProcess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/Globals.h"
#include "dialogs/DialogLook.h"
#include "disk/MyPartition.h"
#include "engine/ProgressClock.h"
#include "engine/RecoveryEngine.h"
#include "platform/WorkerThread.h"

BEGIN_MESSAGE_MAP(CDlgMultyProcess, CDialog)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_CLOSE()
    ON_MESSAGE(WM_LISTMAKESURE_GETCELL, OnGetCell)
    ON_MESSAGE(WM_LISTMAKESURE_FOCUSCOLUMN, OnFocusColumn)
    ON_MESSAGE(WM_LISTMAKESURE_CELLCLICK, OnCellClick)
END_MESSAGE_MAP()

namespace {

constexpr UINT_PTR kProcessFastTimer = 1;  // 10 ms: clock, bar, percentage, the worker's end
constexpr UINT_PTR kProcessSlowTimer = 2;  // 1 s: the rows

constexpr int kCaptionRow = 1;
constexpr int kDeviceRow = 2;
constexpr int kDoneRow = 5;
constexpr int kElapsedRow = 6;
constexpr int kRemainingRow = 7;
constexpr int kCarvedRow = 8;
constexpr int kPhaseRow = 9;
constexpr int kWaitRow = 10;

// The labels of column 0 (the tab is drawn as the space to the next stop).
constexpr char kDeviceLabel[] = " \t  设备:";
constexpr char kDoneLabel[] = " \t  完成:";
constexpr char kElapsedLabel[] = " \t  已用时间:";
constexpr char kRemainingLabel[] = " \t  剩余时间:";
constexpr char kCarvedLabel[] = " \t  已扫描到的文件数:";
constexpr char kWaitLabel[] = " \t  请稍后:";
// Room a cell leaves before its text (the list's own inset) and after it.
constexpr int kCellInset = 5, kColumnGap = 12;
// The list's left edge and its margin to the right edge of the window.
constexpr int kListLeft = 175, kListMargin = 10;

// Copies whole GBK characters of `text` into a 512-byte field.
void CopyField(char (&field)[512], const CString& text) {
    const char* s = text.GetString();
    const int length = text.GetLength();
    int n = 0;
    while (n < length) {
        const int step = (::IsDBCSLeadByte(static_cast<BYTE>(s[n])) && n + 1 < length) ? 2 : 1;
        if (n + step > static_cast<int>(sizeof(field)) - 1) break;
        n += step;
    }
    std::memcpy(field, s, static_cast<size_t>(n));
    field[n] = '\0';
}

// A brush of the upper colour for each of the two label statics, made on
// first use and kept for the life of the process.
HBRUSH LabelBrush(int id) {
    static HBRUSH label = nullptr;
    static HBRUSH percent = nullptr;
    HBRUSH& brush = id == IDC_PROGRESS_LABEL ? label : percent;
    if (!brush) brush = ::CreateSolidBrush(kDialogUpper);
    return brush;
}

} // namespace

CDlgMultyProcess::CDlgMultyProcess(CWnd* parent) : CDialog(IDD_MULTY_PROCESS, parent) {}

CDlgMultyProcess::~CDlgMultyProcess() = default;

void CDlgMultyProcess::SetDiskDevice(int disk) { m_strDevice.Format("Hard disk %d", disk); }

void CDlgMultyProcess::SetVolumeDevice(const char* path) {
    m_strDevice.Empty();
    if (path && path[0]) m_strDevice.Format("%c:\\", path[0]);
}

bool CDlgMultyProcess::WaitForWorkerEnd(uint32_t milliseconds) const {
    return !m_pWorker || m_pWorker->Wait(milliseconds);
}

void CDlgMultyProcess::ClearProgressTexts() {
    g_strElapsed.Clear();
    g_strRemaining.Clear();
    g_strWaitNote.Clear();
}

void CDlgMultyProcess::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRESS_LIST, m_list);
    DDX_Control(dx, IDC_PROGRESS_PICTURE, m_picture);
    DDX_Control(dx, IDC_PROGRESS, m_progress);
    DDX_Control(dx, IDC_PROGRESS_LABEL, m_label);
    DDX_Control(dx, IDC_PROGRESS_PERCENT, m_percent);
}

// ---------------------------------------------------------------------------
// Texts

const char* CDlgMultyProcess::OperationCaption(int operation) {
    switch (operation) {
    case 1:
        return "扫描文件系统";
    case 2:
        return "文件恢复中";
    case 3:
        return "正在构建虚拟文件系统";
    case 4:
    case 5:
        return "正在释放变量";
    case 6:
        return "深度扫描";
    case 7:
        return "分区恢复";
    case 8:
        return "分区拷贝";
    case 9:
        return "磁盘拷贝";
    default:
        return "未知操作";
    }
}

CString CDlgMultyProcess::FormatCount(uint64_t value) {
    const std::string digits = std::to_string(value);
    if (value >= 1000000000000000000ull) return CString(digits);
    // Built front to back: a comma before every group of three from the right.
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return CString(grouped);
}

CString CDlgMultyProcess::NextPhaseMarks(const CString& marks) {
    const int n = marks.GetLength();
    if (n < 7 && marks == CString('>', n)) return CString('>', n + 1);
    return CString();
}

CString CDlgMultyProcess::FormatElapsed(int64_t seconds) {
    const int64_t rest = seconds % 3600;
    return CString(std::to_string(seconds / 3600) + ":" + std::to_string(rest / 60) + ":" +
                   std::to_string(rest % 60));
}

CDlgMultyProcess::ProgressFigures CDlgMultyProcess::ComputeProgress(uint64_t done, uint64_t total) {
    ProgressFigures figures;
    const auto sDone = static_cast<int64_t>(done);
    const auto sTotal = static_cast<int64_t>(total);
    // Nothing to divide by before the worker has set its total.
    const long double ratio =
        sTotal == 0 ? 0.0L : static_cast<long double>(sDone) / static_cast<long double>(sTotal) * 100.0L;
    const long double bounded = std::isfinite(ratio) ? std::fmax(-1.0e9L, std::fmin(1.0e9L, ratio)) : 0.0L;
    figures.percent = static_cast<int>(bounded);  // towards zero
    if (figures.percent >= 100) return figures;

    figures.update = true;
    const float f = static_cast<float>(bounded);
    figures.percentText.Format("%.1f%s", static_cast<double>(f), "%");
    figures.overflow = done > total;
    if (f < 100.0f) {
        figures.doneText = CString(std::to_string(sDone) + "   /   " + std::to_string(sTotal));
    } else {
        figures.doneText = "99.99 %";
    }
    return figures;
}

// ---------------------------------------------------------------------------
// Rows

void CDlgMultyProcess::ZeroRows() {
    m_aRows.assign(kRowCount, ProgressListRow{});
}

void CDlgMultyProcess::SetRow(int row, const CString& column0, const CString& column1) {
    if (row < 0 || row >= static_cast<int>(m_aRows.size())) return;
    CopyField(m_aRows[static_cast<size_t>(row)].szColumn0, column0);
    CopyField(m_aRows[static_cast<size_t>(row)].szColumn1, column1);
}

void CDlgMultyProcess::SetOperationRows() {
    SetRow(kCaptionRow, OperationCaption(g_nOperation), "");
    g_nProgressBoldRow = kCaptionRow;
    if (g_nOperation >= 1 && g_nOperation <= 9) SetRow(kDeviceRow, kDeviceLabel, m_strDevice);
    if (m_list.m_hWnd) m_list.Invalidate();
}

void CDlgMultyProcess::UpdateRows() {
    if (g_nOperation < 1 || g_nOperation > 10) return;

    if (m_strDone.IsEmpty())
        SetRow(kDoneRow, "", "");
    else
        SetRow(kDoneRow, kDoneLabel, m_strDone);

    if (m_strElapsed.IsEmpty())
        SetRow(kElapsedRow, "", "");
    else
        SetRow(kElapsedRow, kElapsedLabel, m_strElapsed);

    const std::string remaining = g_strRemaining.Get();
    if (remaining.empty())
        SetRow(kRemainingRow, "", "");
    else
        SetRow(kRemainingRow, kRemainingLabel, CString(remaining));

    const auto carved = static_cast<int64_t>(g_qwCarvedFileCount.load());
    if (carved > 0) {
        m_strCarvedCount = FormatCount(static_cast<uint64_t>(carved));
        SetRow(kCarvedRow, kCarvedLabel, m_strCarvedCount);
    } else {
        SetRow(kCarvedRow, "", "");
    }

    m_strPhaseMarks = NextPhaseMarks(m_strPhaseMarks);
    const std::string phase = g_strPhaseText.Get();
    if (phase.empty())
        SetRow(kPhaseRow, "", "");
    else
        SetRow(kPhaseRow, CString(phase), m_strPhaseMarks);

    if (g_strWaitNote.Empty())
        SetRow(kWaitRow, "", "");
    else
        SetRow(kWaitRow, kWaitLabel, "正在更新系统.");

    m_list.Invalidate();
}

void CDlgMultyProcess::RedrawVisibleRows() {
    ::LockWindowUpdate(m_list.m_hWnd);
    ::LockWindowUpdate(nullptr);
    const int top = m_list.GetTopIndex();
    m_list.RedrawItems(top, top + m_list.GetCountPerPage());
}

// ---------------------------------------------------------------------------
// Life of the window

BOOL CDlgMultyProcess::OnInitDialog() {
    CDialog::OnInitDialog();
    m_brushUpper.DeleteObject();
    m_brushLower.DeleteObject();
    m_brushLine.DeleteObject();
    m_font.DeleteObject();

    m_bFirstTick = 0;
    m_bEnded = false;
    m_strPhaseMarks.Empty();
    m_strCarvedCount.Empty();
    m_strTotal.Empty();
    m_strDone.Empty();
    m_strElapsed.Empty();
    // The worker owns the shared time texts; only the waiting note is the
    // windows' to empty.
    g_strWaitNote.Clear();

    m_brushUpper.CreateSolidBrush(kDialogUpper);
    m_brushLower.CreateSolidBrush(kDialogLower);
    m_brushLine.CreateSolidBrush(kDialogLine);
    ZeroRows();
    m_font.CreateFont(15, 0, 0, 0, FW_LIGHT, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0,
                      "Calibri");
    m_percent.SetFont(&m_font);
    m_label.SetFont(&m_font);

    // The controls are laid out in pixels, the template in dialog units,
    // which follow the dialog font's size: so the client area is set to the
    // pixels the layout needs (the picture's height, a margin and the
    // 50-pixel button band that OnEraseBkgnd paints), with the Cancel button
    // in that band, instead of whatever the template's units come to.
    FitClientArea(ClientWidthNeeded());
    CRect client;
    GetClientRect(&client);
    const int R = client.right;
    m_picture.MoveWindow(0, 0, 170, 306);
    m_list.MoveWindow(kListLeft, 10, R - kListMargin - kListLeft, 246 - 10);
    m_label.MoveWindow(175, 256, 350 - 175, 276 - 256);
    m_percent.MoveWindow(350, 256, R - 10 - 350, 276 - 256);
    m_progress.MoveWindow(175, 286, R - 10 - 175, 306 - 286);

    m_nCellRequests = -1;
    ZeroRows();

    m_list.InsertColumn(0, "Oper1", LVCFMT_LEFT, client.Width() / 2);
    m_list.InsertColumn(1, "Oper1", LVCFMT_LEFT, client.Width() / 2);
    m_list.EnableFocusCell(false);
    FitColumns();

    m_progress.SetRange(0, 100);
    // The worker the caller has just started, kept so that the caller can
    // wait for its end even after the engine has started another thread.
    m_pWorker = g_Engine.m_hWorker;
    SetTimer(kProcessFastTimer, 10);
    SetTimer(kProcessSlowTimer, 1000);
    return TRUE;
}

int CDlgMultyProcess::LabelColumnWidth(CDC& dc, CFont* font) {
    // As the list draws them: tabs expanded, the caption row in bold.
    auto width = [&dc](const char* text) {
        CRect r(0, 0, 0, 0);
        dc.DrawText(text, &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
        return r.Width();
    };
    int widest = 0;
    CFont* old = dc.SelectObject(font);
    for (const char* label : {kDeviceLabel, kDoneLabel, kElapsedLabel, kRemainingLabel, kCarvedLabel, kWaitLabel})
        widest = std::max(widest, width(label));
    LOGFONTA lf{};
    CFont bold;
    if (font && font->GetLogFont(&lf)) {
        lf.lfWeight = FW_BOLD;
        bold.CreateFontIndirect(&lf);
        dc.SelectObject(&bold);
    }
    for (int operation = 1; operation <= 10; ++operation) widest = std::max(widest, width(OperationCaption(operation)));
    dc.SelectObject(old);
    return kCellInset + widest + kColumnGap;
}

void CDlgMultyProcess::FitColumns() {
    // Half the dialog each, as the columns were first made, is wider than
    // the list: the values then lie past a horizontal scroll bar. Column 0
    // takes what its labels need, column 1 the rest of the list's width,
    // which leaves it room for "Hard disk N" and a disk's sector totals.
    CClientDC dc(&m_list);
    const int labels = LabelColumnWidth(dc, m_list.GetFont());
    CRect inside;
    m_list.GetClientRect(&inside);
    m_list.SetColumnWidth(0, labels);
    m_list.SetColumnWidth(1, std::max(0, inside.Width() - labels));
}

int CDlgMultyProcess::ValueColumnWidth(CDC& dc, CFont* font) {
    // The longest values: the device of the highest disk number and the
    // "done / total" of totals up to 12 digits (a disk of 999,999,999,999
    // sectors).
    int widest = 0;
    CFont* old = dc.SelectObject(font);
    for (const CString& value : {CString("Hard disk 63"), CString("正在更新系统."),
                                 ComputeProgress(888888888888ull, 999999999999ull).doneText}) {
        CRect r(0, 0, 0, 0);
        dc.DrawText(value, &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
        widest = std::max(widest, r.Width());
    }
    dc.SelectObject(old);
    return kCellInset + widest + kColumnGap;
}

int CDlgMultyProcess::ClientWidthNeeded() {
    CClientDC dc(&m_list);
    CRect window, inside;
    m_list.GetWindowRect(&window);
    m_list.GetClientRect(&inside);
    // The list's frame, and the vertical scroll bar its rows bring.
    const int list = LabelColumnWidth(dc, m_list.GetFont()) + ValueColumnWidth(dc, m_list.GetFont()) +
                     (window.Width() - inside.Width()) + ::GetSystemMetrics(SM_CXVSCROLL);
    return std::max(kClientWidth, kListLeft + list + kListMargin);
}

void CDlgMultyProcess::FitClientArea(int clientWidth) {
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    const int frameX = window.Width() - client.Width(), frameY = window.Height() - client.Height();
    const int width = clientWidth + frameX, height = kClientHeight + frameY;
    SetWindowPos(nullptr, window.CenterPoint().x - width / 2, window.CenterPoint().y - height / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) {
        CRect button;
        cancel->GetWindowRect(&button);
        const int w = button.Width(), h = button.Height();
        cancel->MoveWindow(clientWidth - 10 - w, kClientHeight - kButtonBand + (kButtonBand - h) / 2, w, h);
    }
}

void CDlgMultyProcess::OnTimer(UINT_PTR id) {
    if (m_bEnded) return;
    if (!m_bFirstTick) {
        m_bFirstTick = 1;
        g_Partition.AddBlankRows(m_list);
        // The rows may have brought a vertical scroll bar: the columns share
        // what is left beside it.
        FitColumns();
        SetOperationRows();
    }

    if (id == kProcessFastTimer) {
        const int64_t now = ReadClockSeconds();
        g_qwNowSeconds = now;
        m_strElapsed = FormatElapsed(now - g_qwStartSeconds.load());

        const uint64_t done = g_qwProgressDone.load();
        const uint64_t total = g_qwProgressTotal.load();
        const ProgressFigures figures = ComputeProgress(done, total);
        m_progress.SetPos(figures.percent);
        if (g_nOperation == 4 || g_nOperation == 5) Invalidate(TRUE);
        if (figures.update) {
            CString shown;
            m_percent.GetWindowText(shown);
            if (figures.percentText != shown) m_percent.SetWindowText(figures.overflow ? "100 %" : figures.percentText);
            m_strTotal = CString(std::to_string(static_cast<int64_t>(total)));
            m_strDone = figures.doneText;
        }
    } else if (id == kProcessSlowTimer) {
        UpdateRows();
    }

    if (!g_bWorkerRunning.load()) {
        m_progress.SetPos(100);
        m_bEnded = true;
        KillTimer(kProcessFastTimer);
        KillTimer(kProcessSlowTimer);
        OnOK();
        return;
    }
    CDialog::OnTimer(id);
}

void CDlgMultyProcess::OnCancel() {
    g_bCancelRequest = true;
    g_bWorkerStopped = true;
    m_bEnded = true;
    CDialog::OnCancel();
}

void CDlgMultyProcess::OnClose() {
    m_font.DeleteObject();
    m_brushUpper.DeleteObject();
    m_brushLower.DeleteObject();
    m_brushLine.DeleteObject();
    CDialog::OnClose();
}

BOOL CDlgMultyProcess::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN ||
                                       msg->wParam == VK_UP || msg->wParam == VK_DOWN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------------------
// Painting

BOOL CDlgMultyProcess::OnEraseBkgnd(CDC* dc) {
    CRect rc;
    GetClientRect(&rc);
    const CRect upper(rc.left, rc.top, rc.right, rc.bottom - 50);
    const CRect line(rc.left, rc.bottom - 50, rc.right, rc.bottom - 49);
    const CRect lower(rc.left, rc.bottom - 49, rc.right, rc.bottom);
    // After a close the brushes are gone; the colours still serve.
    auto fill = [dc](const CRect& r, CBrush& brush, COLORREF colour) {
        if (brush.m_hObject)
            dc->FillRect(&r, &brush);
        else
            dc->FillSolidRect(&r, colour);
    };
    fill(upper, m_brushUpper, kDialogUpper);
    fill(line, m_brushLine, kDialogLine);
    fill(lower, m_brushLower, kDialogLower);
    return TRUE;
}

HBRUSH CDlgMultyProcess::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (id == IDC_PROGRESS_LABEL || id == IDC_PROGRESS_PERCENT) {
        dc->SetBkMode(TRANSPARENT);
        return LabelBrush(id);
    }
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

// ---------------------------------------------------------------------------
// The list's requests

LRESULT CDlgMultyProcess::OnGetCell(WPARAM, LPARAM lParam) {
    auto* cell = reinterpret_cast<CListMakeSureCell*>(lParam);
    if (!cell) return 0;
    if (cell->row >= 0 && cell->row < static_cast<int>(m_aRows.size())) {
        const ProgressListRow& row = m_aRows[static_cast<size_t>(cell->row)];
        if (cell->column == 0) cell->text = row.szColumn0;
        if (cell->column == 1) cell->text = row.szColumn1;
    }
    cell->noSelection = 0;
    if (m_nCellRequests == -1) {
        m_list.SetFocus();
        m_list.Invalidate();
    }
    m_nCellRequests = m_nCellRequests >= kRowCount - 1 ? 0 : m_nCellRequests + 1;
    return 0;
}

LRESULT CDlgMultyProcess::OnFocusColumn(WPARAM, LPARAM lParam) {
    auto* move = reinterpret_cast<ListMakeSureFocusMove*>(lParam);
    if (move && move->requested == 2) move->allow = 0;
    return 0;
}

LRESULT CDlgMultyProcess::OnCellClick(WPARAM, LPARAM) { return 0; }
