// The progress dialog of every long operation that runs on a worker thread
// (file-system scans, folder-tree building, recovery, deep scans). It never
// talks to the worker: two timers poll the shared progress values (10 ms and
// 1 s) and show them as rows of a progress list, a bar and a percentage. The
// dialog ends itself with IDOK on the first tick that finds g_bWorkerRunning
// clear; Cancel sets the cancel request and ends it at once with IDCANCEL.
//
// The caller sets g_nOperation and the progress values, sets
// g_bWorkerRunning, starts the worker through the engine, calls one of the
// device setters and then DoModal. After IDCANCEL the worker may still be
// running (it stops at its next test of the request): a caller that goes on
// to use the worker's results first waits for the thread's end. The dialog
// records the worker only when it opens (WaitForWorkerEnd); a caller that
// must wait even when the dialog could not be created keeps the thread from
// its start.
//
// The dialog only reads what the worker writes. Its elapsed-time row is its
// own reading of the phase clock; the shared time texts stay the worker's.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/ListMakeSure.h"
#include "dialogs/ProgressListRow.h"
#include "platform/framework/Afx.h"
#include "res/resource.h"

namespace plm {
class WorkerThread;
}

class CDlgMultyProcess : public CDialog {
public:
    enum { IDD = IDD_MULTY_PROCESS };
    static constexpr int kRowCount = 1024;

    explicit CDlgMultyProcess(CWnd* parent = nullptr);
    ~CDlgMultyProcess() override;

    // Row 2 shows "Hard disk N".
    void SetDiskDevice(int disk);
    // Row 2 shows the drive of `path` ("E:\" for "E..."); empty for an empty path.
    void SetVolumeDevice(const char* path);
    const CString& GetDeviceText() const { return m_strDevice; }

    // Waits up to `milliseconds` (~0u: for ever) for the worker that ran
    // while the dialog showed to end for good; true when it has ended (or
    // none was started). The dialog itself never waits.
    bool WaitForWorkerEnd(uint32_t milliseconds = ~0u) const;
    // The worker that ran while the dialog showed (null when none).
    std::shared_ptr<plm::WorkerThread> GetWorker() const { return m_pWorker; }

    // Empties the shared time texts and the waiting note. For the interface
    // thread before it starts a worker, while no worker can write them.
    static void ClearProgressTexts();

    void RedrawVisibleRows();

    // ---- Texts of the rows (no window needed) ----
    // Caption of row 1 for an operation ("未知操作" for one it does not know).
    static const char* OperationCaption(int operation);
    // Decimal with "," between groups of three digits; from 10^18 on, none.
    static CString FormatCount(uint64_t value);
    // "" -> ">" -> ... -> ">>>>>>>" -> "", and anything else -> "".
    static CString NextPhaseMarks(const CString& marks);
    // Elapsed seconds as "h:m:s" without leading zeros.
    static CString FormatElapsed(int64_t seconds);

    // What the 10 ms tick makes of the progress values.
    struct ProgressFigures {
        int percent = 0;       // the bar's position (whole percent, towards zero)
        bool update = false;   // below 100: the texts below apply
        CString percentText;   // "37.5%"
        bool overflow = false; // done beyond total: the percentage shows "100 %"
        CString doneText;      // "3   /   8", or "99.99 %" once the percentage rounds to 100.0
    };
    static ProgressFigures ComputeProgress(uint64_t done, uint64_t total);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnCancel() override;

    void OnTimer(UINT_PTR id);
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnClose();
    LRESULT OnGetCell(WPARAM wParam, LPARAM lParam);
    LRESULT OnFocusColumn(WPARAM wParam, LPARAM lParam);
    LRESULT OnCellClick(WPARAM wParam, LPARAM lParam);

    void SetOperationRows();
    void UpdateRows();
    // Sizes the window so that its client area is `width` x kClientHeight,
    // and puts the Cancel button in the bottom band.
    void FitClientArea(int width);
    // The client width the list needs for its labels and its longest values
    // in the list's font (kClientWidth at least).
    int ClientWidthNeeded();
    // Column 0 as wide as its widest label or caption, column 1 the rest of
    // the list's width (no horizontal scroll bar).
    void FitColumns();
    static int LabelColumnWidth(CDC& dc, CFont* font);
    static int ValueColumnWidth(CDC& dc, CFont* font);
    static constexpr int kClientWidth = 560;   // the least; more when the list's texts need it
    static constexpr int kButtonBand = 50;
    static constexpr int kClientHeight = 306 + 10 + kButtonBand;  // picture, margin, button band

    CListMakeSure m_list;
    CStatic m_picture;
    CProgressCtrl m_progress;
    CStatic m_label;
    CStatic m_percent;

    uint8_t m_bFirstTick = 0;
    CString m_strDevice;
    CString m_strPhaseMarks;
    CString m_strCarvedCount;
    std::vector<ProgressListRow> m_aRows;  // kRowCount rows, on the heap
    CBrush m_brushUpper;
    CBrush m_brushLower;
    CBrush m_brushLine;
    CFont m_font;
    CString m_strTotal;
    CString m_strDone;
    int m_nCellRequests = -1;
    // The dialog's own elapsed-time text (row 6).
    CString m_strElapsed;
    bool m_bEnded = false;
    std::shared_ptr<plm::WorkerThread> m_pWorker;

    DECLARE_MESSAGE_MAP()

private:
    void SetRow(int row, const CString& column0, const CString& column1);
    void ZeroRows();
};
