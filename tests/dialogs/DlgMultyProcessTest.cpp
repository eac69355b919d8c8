// The progress dialog from its own template, run by a scripted worker thread
// that the test steps through: from the start to the dialog's own close,
// through Cancel (with the wait for the worker's real end), and with texts
// that only the worker may write.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/Globals.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/ProgressClock.h"
#include "engine/RecoveryEngine.h"
#include "platform/WorkerThread.h"
#include "res/resource.h"
#include "tests/support/TextReader.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// A worker thread that runs the steps the test hands it, one at a time, and
// waits for the next one in between; it ends after Finish (at the latest
// when the object goes, so that a failed test leaves no thread behind).
class ScriptedWorker {
public:
    // Finish queues the empty step that ends Proc, then the thread is waited for with the largest
    // unsigned timeout. If Start never succeeded, m_thread is null and nothing is waited for.
    ~ScriptedWorker() {
        Finish();
        if (m_thread) m_thread->Wait(~0u);
    }
    // Started the way the engine starts its workers.
    bool Start(std::atomic<bool>* running) {
        // The running pointer goes to the engine with the thread, and may be null. The handle is
        // copied from g_Engine.m_hWorker right after the start, so this object keeps its own
        // thread even if the engine starts another later.
        if (!g_Engine.StartWorker(Proc, this, running)) return false;
        m_thread = g_Engine.m_hWorker;
        return true;
    }
    // Steps run in the order they are pushed; an empty function is the signal for Proc to return.
    void Push(std::function<void()> step) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_steps.push_back(std::move(step));
        m_wake.notify_one();
    }
    void Finish() { Push(nullptr); }
    // Runs `step` on the worker and waits until it has run.
    void Run(std::function<void()> step) {
        // These locals are captured by reference and stay alive because Run only returns after the
        // step has set done. The predicate also covers a notify that arrives before the wait
        // begins. Run must not be called from the worker itself, since it would wait on a step
        // that can never run.
        std::mutex doneLock;
        std::condition_variable doneWake;
        bool done = false;
        Push([&] {
            step();
            std::lock_guard<std::mutex> lock(doneLock);
            done = true;
            doneWake.notify_one();
        });
        std::unique_lock<std::mutex> lock(doneLock);
        doneWake.wait(lock, [&] { return done; });
    }
    // Takes one step under the lock and runs it after the lock is released, so the test can push
    // further steps while one is running.
    static unsigned Proc(void* param) {
        auto* self = static_cast<ScriptedWorker*>(param);
        for (;;) {
            std::function<void()> step;
            {
                std::unique_lock<std::mutex> lock(self->m_lock);
                self->m_wake.wait(lock, [&] { return !self->m_steps.empty(); });
                step = std::move(self->m_steps.front());
                self->m_steps.pop_front();
            }
            // Any steps queued after the empty one are never run.
            if (!step) return 0;
            step();
        }
    }

private:
    std::shared_ptr<plm::WorkerThread> m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_steps;
};

// A cell as the progress list would ask the dialog for it.
std::string Cell(CDlgMultyProcess& dlg, int row, int column) {
    CListMakeSureCell cell;
    cell.row = row;
    cell.column = column;
    dlg.SendMessage(WM_LISTMAKESURE_GETCELL, 0, reinterpret_cast<LPARAM>(&cell));
    return cell.text.GetString();
}

class ProgressDialog : public ::testing::Test {
protected:
    // The dialog reads these shared globals, so each test starts from zero, with no cancel request
    // and no running worker.
    void SetUp() override {
        g_nOperation = 0;
        g_qwProgressDone = 0;
        g_qwProgressTotal = 0;
        g_qwCarvedFileCount = 0;
        g_bCancelRequest = false;
        g_bWorkerStopped = false;
        g_bWorkerRunning = false;
        g_strPhaseText.Clear();
        CDlgMultyProcess::ClearProgressTexts();
    }
    void TearDown() override {
        g_bWorkerRunning = false;
        g_strPhaseText.Clear();
        CDlgMultyProcess::ClearProgressTexts();
        // Frees the temporary CWnd objects that GetDlgItem and FromHandle created during the test.
        AfxDeleteTempMaps();
    }
    // Done when the window is destroyed or merely hidden, whichever comes first.
    static void WaitUntilClosed(CDlgMultyProcess& dlg) {
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.IsWindow() || !dlg.IsWindowVisible(); }));
    }
};

TEST_F(ProgressDialog, ShowsTheWorkFromStartToItsOwnClose) {
    // Operation 6 shows the caption "深度扫描" (see the captions table). The worker is marked running
    // before the dialog opens, because a worker already done closes the dialog at its first tick.
    g_nOperation = 6;
    g_qwProgressTotal = 8;
    g_bWorkerRunning = true;
    ScriptedWorker worker;
    ASSERT_TRUE(worker.Start(&g_bWorkerRunning));
    int64_t rate = 0;
    // The phase clock is started on the worker thread, as a real worker would start it.
    worker.Run([&] {
        StartPhaseClock(&rate);
        g_strPhaseText = "正在扫描扇区";
    });

    CDlgMultyProcess dlg;
    dlg.SetDiskDevice(1);
    int barAtThree = -1;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // Waits for the dialog's first tick to fill the caption row.
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return Cell(dlg, 1, 0) == "深度扫描"; }));
        EXPECT_EQ(" \t  设备:", Cell(dlg, 2, 0));
        EXPECT_EQ("Hard disk 1", Cell(dlg, 2, 1));
        EXPECT_EQ(1, g_nProgressBoldRow);
        HWND list = dlg.GetDlgItem(IDC_PROGRESS_LIST)->m_hWnd;
        EXPECT_EQ(15, WindowDriver::ListRowCount(list));
        EXPECT_EQ("进度", WindowDriver::Text(dlg.m_hWnd));

        worker.Run([&] {
            g_qwProgressDone = 3;
            g_qwCarvedFileCount = 1234;
            TickPhaseClock(&rate);
        });
        HWND percent = dlg.GetDlgItem(IDC_PROGRESS_PERCENT)->m_hWnd;
        ASSERT_TRUE(WindowDriver::PumpUntil([&] {
            // The done row is "3   /   8", the count 1234 gets a thousands separator, and the
            // remaining time is still the calculating text after one clock tick.
            return Cell(dlg, 5, 1) == "3   /   8" && Cell(dlg, 8, 1) == "1,234" && Cell(dlg, 7, 1) == "正在计算...";
        }));
        EXPECT_EQ(" \t  完成:", Cell(dlg, 5, 0));
        EXPECT_EQ(" \t  剩余时间:", Cell(dlg, 7, 0));
        EXPECT_EQ(" \t  已扫描到的文件数:", Cell(dlg, 8, 0));
        EXPECT_EQ("正在扫描扇区", Cell(dlg, 9, 0));
        EXPECT_EQ(std::string::npos, Cell(dlg, 9, 1).find_first_not_of('>')) << "phase marks";
        EXPECT_FALSE(Cell(dlg, 9, 1).empty());
        EXPECT_EQ(" \t  已用时间:", Cell(dlg, 6, 0));
        EXPECT_EQ("", Cell(dlg, 10, 0)) << "no waiting note";
        EXPECT_EQ("", Cell(dlg, 0, 0));
        // 3 of 8 is 37.5%. The bar position is read now (37, truncated) and compared after the
        // dialog has closed.
        EXPECT_EQ("37.5%", WindowDriver::Text(percent));
        barAtThree = static_cast<int>(SendMessageA(dlg.GetDlgItem(IDC_PROGRESS)->m_hWnd, PBM_GETPOS, 0, 0));
        EXPECT_FALSE(WindowDriver::SaveScreenshot(dlg.m_hWnd, "progress-dialog").empty());

        // The worker finishes: the next tick closes the dialog by itself.
        worker.Run([&] {
            g_qwProgressDone = 8;
            g_bWorkerRunning = false;
        });
        WaitUntilClosed(dlg);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(37, barAtThree);
    // No cancel happened, so the worker is never marked stopped.
    EXPECT_FALSE(g_bWorkerStopped.load());
    // The worker must end before WaitForWorkerEnd can report true.
    worker.Finish();
    EXPECT_TRUE(dlg.WaitForWorkerEnd());
}

// The client area holds the laid-out controls and no more: the progress bar,
// a margin and the button band with Cancel inside it end at the bottom edge,
// every control lies inside, and the largest total fits its column.
TEST_F(ProgressDialog, ClientAreaFitsItsLaidOutControls) {
    g_nOperation = 6;
    // A 12-digit total and done count give the widest done text these tests use.
    g_qwProgressTotal = 999999999999ull;
    g_bWorkerRunning = true;
    ScriptedWorker worker;
    ASSERT_TRUE(worker.Start(&g_bWorkerRunning));
    worker.Run([] { g_qwProgressDone = 888888888888ull; });
    CDlgMultyProcess dlg;
    dlg.SetDiskDevice(1);
    WindowDriver::RunModal(dlg, [&] {
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return Cell(dlg, 5, 1).find("999999999999") != std::string::npos; }));
        CRect client;
        dlg.GetClientRect(&client);
        auto placed = [&](int id) {
            CRect r;
            dlg.GetDlgItem(id)->GetWindowRect(&r);
            dlg.ScreenToClient(&r);
            return r;
        };
        for (int id : {IDC_PROGRESS_PICTURE, IDC_PROGRESS_LIST, IDC_PROGRESS_LABEL, IDC_PROGRESS_PERCENT, IDC_PROGRESS,
                       IDCANCEL}) {
            CRect r = placed(id), inside;
            // The overlap equals the control's rectangle only when the control lies wholly inside
            // the client area.
            EXPECT_TRUE(inside.IntersectRect(&r, &client) && inside == r) << "control " << id << " is cut off";
        }
        // For example, with a client bottom of 300, the progress bar and the picture must both end
        // at 240.
        constexpr int kBand = 50, kMargin = 10;
        EXPECT_EQ(client.bottom, placed(IDC_PROGRESS).bottom + kMargin + kBand) << "an empty band or a cut-off one";
        EXPECT_EQ(client.bottom, placed(IDC_PROGRESS_PICTURE).bottom + kMargin + kBand);
        EXPECT_GE(placed(IDCANCEL).top, client.bottom - kBand);
        EXPECT_EQ(client.right - 10, placed(IDC_PROGRESS_LIST).right);

        CListCtrl* list = static_cast<CListCtrl*>(dlg.GetDlgItem(IDC_PROGRESS_LIST));
        CClientDC dc(list);
        // The text is measured in the list's own font, and the old font is selected back
        // afterwards.
        CFont* old = dc.SelectObject(list->GetFont());
        const CSize total = dc.GetTextExtent(CString(Cell(dlg, 5, 1).c_str()));
        dc.SelectObject(old);
        EXPECT_LE(total.cx, list->GetColumnWidth(1)) << Cell(dlg, 5, 1) << " does not fit its column";
        worker.Run([] { g_bWorkerRunning = false; });
        WaitUntilClosed(dlg);
    });
    worker.Finish();
    EXPECT_TRUE(dlg.WaitForWorkerEnd());
}

// What a user sees of the list, read from its pixels: the labels' tab is
// drawn as space, not as the box of a glyph the font lacks; the values
// (the device, the total of a 12-digit range) are read whole inside their
// column, and no horizontal scroll bar hides them.
TEST_F(ProgressDialog, ListShowsNoBoxGlyphAndItsValuesInsideTheirColumn) {
    g_nOperation = 6;
    g_qwProgressTotal = 999999999999ull;
    g_bWorkerRunning = true;
    ScriptedWorker worker;
    ASSERT_TRUE(worker.Start(&g_bWorkerRunning));
    worker.Run([] {
        g_qwProgressDone = 888888888888ull;
        g_qwCarvedFileCount = 1234;
    });
    CDlgMultyProcess dlg;
    dlg.SetDiskDevice(1);
    WindowDriver::RunModal(dlg, [&] {
        ASSERT_TRUE(WindowDriver::PumpUntil([&] {
            return Cell(dlg, 5, 1) == "888888888888   /   999999999999" && Cell(dlg, 8, 1) == "1,234";
        }));
        HWND list = dlg.GetDlgItem(IDC_PROGRESS_LIST)->m_hWnd;
        EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & WS_HSCROLL) << "a horizontal scroll bar";
        RECT inside{};
        GetClientRect(list, &inside);
        // The two columns together must fit the list's client width.
        const int w0 = ListView_GetColumnWidth(list, 0), w1 = ListView_GetColumnWidth(list, 1);
        EXPECT_LE(w0 + w1, inside.right) << "the columns reach past the list";

        CListCtrl* control = static_cast<CListCtrl*>(CWnd::FromHandle(list));
        CClientDC dc(control);
        CFont* old = dc.SelectObject(control->GetFont());
        auto width = [&](const std::string& text) {
            CRect r(0, 0, 0, 0);
            // DT_CALCRECT measures without drawing; DT_EXPANDTABS makes " \t" measure as a space
            // plus a tab stop, the lead that each label starts with.
            dc.DrawText(text.c_str(), &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
            return r.Width();
        };
        const int leading = width(" \t");
        const int doneWidth = width(Cell(dlg, 5, 1));
        dc.SelectObject(old);

        const tst::WindowImage shot = WindowDriver::Capture(list);
        WindowDriver::SaveScreenshot(list, "progress-list");
        RECT window{};
        GetWindowRect(list, &window);
        POINT origin{0, 0};
        ClientToScreen(list, &origin);
        // This is the offset of the list's client origin inside its window rectangle; client
        // rectangles are shifted by it before pixels of the shot are read.
        const int dx = origin.x - window.left, dy = origin.y - window.top;
        const COLORREF paper = GetSysColor(COLOR_WINDOW);
        auto rowRect = [&](int row) {
            RECT r{};
            // On input, LVM_GETITEMRECT takes the kind of rectangle from left; LVIR_BOUNDS asks
            // for the whole row.
            r.left = LVIR_BOUNDS;
            SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
            OffsetRect(&r, dx, dy);
            return r;
        };
        for (int row : {2, 5, 6, 7, 8}) {
            SCOPED_TRACE("row " + std::to_string(row) + ": " + Cell(dlg, row, 0));
            const RECT r = rowRect(row);
            int inked = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = dx + 1; x < dx + 5 + leading; ++x) inked += tst::IsInk(shot.At(x, y), paper) ? 1 : 0;
            EXPECT_EQ(0, inked) << "ink where the tab is: the box of a missing glyph";
        }

        // The value column's span for a row, in the shot's coordinates.
        auto valueCell = [&](int row) {
            RECT r = rowRect(row);
            r.left = dx + w0;
            r.right = dx + w0 + w1;
            return r;
        };
        EXPECT_EQ("Hard disk 1", tst::ReadText(shot, valueCell(2)));
        // The total's ink ends where its whole text ends, inside the column
        // (the reader takes this font's 8 for a 6: its pixels are measured).
        const RECT done = valueCell(5);
        int right = -1;
        for (int y = done.top; y < done.bottom; ++y)
            for (int x = done.left; x < dx + inside.right; ++x)
                if (tst::IsInk(shot.At(x, y), paper)) right = std::max(right, x);
        // The rightmost ink must reach the text's end within 3 pixels, allowing a 5-pixel cell
        // margin, and must stay left of the column's end. For example, with a column starting at
        // 150 and a 200-pixel text, it must be at least 352.
        EXPECT_GE(right, done.left + 5 + doneWidth - 3) << "the total is cut";
        EXPECT_LT(right, done.right) << "the total runs past its column";
        worker.Run([] { g_bWorkerRunning = false; });
        WaitUntilClosed(dlg);
    });
    worker.Finish();
    EXPECT_TRUE(dlg.WaitForWorkerEnd());
}

TEST_F(ProgressDialog, CancelEndsAtOnceAndTheCallerWaitsForTheWorkersEnd) {
    g_nOperation = 1;
    g_qwProgressTotal = 100;
    g_bWorkerRunning = true;
    ScriptedWorker worker;
    ASSERT_TRUE(worker.Start(&g_bWorkerRunning));

    CDlgMultyProcess dlg;
    // "e:" is shown as "e:\\" in the device row.
    dlg.SetVolumeDevice("e:");
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return Cell(dlg, 1, 0) == "扫描文件系统"; }));
        EXPECT_EQ("e:\\", Cell(dlg, 2, 1));
        // Escape, Enter and the arrows are swallowed.
        WindowDriver::PressKey(dlg.m_hWnd, VK_ESCAPE);
        WindowDriver::PressKey(dlg.GetDlgItem(IDCANCEL)->m_hWnd, VK_RETURN);
        WindowDriver::PumpPending();
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_FALSE(g_bCancelRequest.load());

        // Cancel ends the dialog at once with IDCANCEL and sets the request and stopped flags, but
        // the worker has not ended yet.
        WindowDriver::ClickButton(dlg.GetDlgItem(IDCANCEL)->m_hWnd);
        WaitUntilClosed(dlg);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_TRUE(g_bCancelRequest.load());
    EXPECT_TRUE(g_bWorkerStopped.load());
    EXPECT_TRUE(g_bWorkerRunning.load()) << "the worker has not noticed yet";
    EXPECT_FALSE(dlg.WaitForWorkerEnd(0)) << "it still runs";

    // Another worker started by the engine meanwhile does not hide the first.
    {
        ScriptedWorker other;
        ASSERT_TRUE(other.Start(nullptr));
    }  // ended and waited for
    EXPECT_FALSE(dlg.WaitForWorkerEnd(0));

    // The worker honours the request at its next test and ends.
    worker.Push([] {
        g_bCancelRequest = false;
        g_bWorkerRunning = false;
    });
    worker.Finish();
    EXPECT_TRUE(dlg.WaitForWorkerEnd());
    EXPECT_FALSE(g_bWorkerRunning.load());
    EXPECT_FALSE(g_bCancelRequest.load());
}

TEST_F(ProgressDialog, CloseBoxCancelsLikeTheButton) {
    g_nOperation = 2;
    g_qwProgressTotal = 10;
    g_bWorkerRunning = true;
    // No worker is started and no device is set for this dialog.
    CDlgMultyProcess dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return Cell(dlg, 1, 0) == "文件恢复中"; }));
        EXPECT_EQ(" \t  设备:", Cell(dlg, 2, 0));
        EXPECT_EQ("", Cell(dlg, 2, 1)) << "no device set";
        // A posted WM_CLOSE is handled like the Cancel button: IDCANCEL plus the cancel and
        // stopped flags.
        dlg.PostMessage(WM_CLOSE);
        WaitUntilClosed(dlg);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_TRUE(g_bCancelRequest.load());
    EXPECT_TRUE(g_bWorkerStopped.load());
}

TEST_F(ProgressDialog, AWorkerAlreadyDoneClosesItAtTheFirstTick) {
    g_nOperation = 1;
    g_qwProgressTotal = 10;
    // The worker is already done when the dialog opens, so its first tick closes it with IDOK and
    // no cancel is requested.
    g_bWorkerRunning = false;
    CDlgMultyProcess dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] { WaitUntilClosed(dlg); });
    EXPECT_EQ(IDOK, result);
    EXPECT_FALSE(g_bCancelRequest.load());
}

// The time texts are the worker's: the dialog shows its own reading of the
// phase clock and leaves g_strElapsed and g_strRemaining as the worker wrote them.
TEST_F(ProgressDialog, NeverWritesTheWorkersTexts) {
    g_nOperation = 3;
    g_qwProgressTotal = 10;
    g_bWorkerRunning = true;
    g_strElapsed = "worker elapsed";
    g_strRemaining = "7:7:7";
    g_strWaitNote = "stale";
    // The start is placed 3725 seconds back, which is 1 h 2 min 5 s; only the "1:2:" prefix is
    // checked, because seconds may pass before the read.
    g_qwStartSeconds = ReadClockSeconds() - 3725;
    const int64_t before = ReadClockSeconds();
    CDlgMultyProcess dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !Cell(dlg, 6, 1).empty(); }));
        EXPECT_EQ(0u, Cell(dlg, 6, 1).rfind("1:2:", 0)) << Cell(dlg, 6, 1);
        EXPECT_EQ("7:7:7", Cell(dlg, 7, 1));
        // The stale waiting note set above is emptied when the dialog starts.
        EXPECT_EQ("", Cell(dlg, 10, 1)) << "the waiting note was emptied at the start";
        EXPECT_EQ("worker elapsed", g_strElapsed.Get());
        EXPECT_EQ("7:7:7", g_strRemaining.Get());
        // The dialog's own clock reading must lie between the time before it opened and now.
        EXPECT_GE(g_qwNowSeconds.load(), before);
        EXPECT_LE(g_qwNowSeconds.load(), ReadClockSeconds());
        g_bWorkerRunning = false;
        WaitUntilClosed(dlg);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("worker elapsed", g_strElapsed.Get());
}

TEST(ProgressDialogTexts, CountsMarksAndTimes) {
    // Thousands separators are used up to 18 digits; 10^18, with 19 digits, is written without
    // them.
    const std::pair<uint64_t, const char*> counts[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {999999999999999999ull, "999,999,999,999,999,999"},
        {1000000000000000000ull, "1000000000000000000"},
    };
    for (const auto& [value, text] : counts) EXPECT_STREQ(text, CDlgMultyProcess::FormatCount(value)) << value;

    CString marks;
    // One '>' is added per call up to seven, then the marks wrap to empty and start again; text
    // with any other character resets them to "".
    for (const char* want : {">", ">>", ">>>", ">>>>", ">>>>>", ">>>>>>", ">>>>>>>", "", ">"}) {
        marks = CDlgMultyProcess::NextPhaseMarks(marks);
        EXPECT_STREQ(want, marks);
    }
    EXPECT_STREQ("", CDlgMultyProcess::NextPhaseMarks(">x"));

    // Hours, minutes and seconds are written without padding; for example, 307 s is 0:5:7.
    EXPECT_STREQ("1:2:5", CDlgMultyProcess::FormatElapsed(3725));
    EXPECT_STREQ("0:5:7", CDlgMultyProcess::FormatElapsed(307));
    EXPECT_STREQ("0:0:0", CDlgMultyProcess::FormatElapsed(0));

    // Operations 4 and 5 share a caption; 0 and 10, outside 1 to 9, give the unknown caption.
    const std::pair<int, const char*> captions[] = {
        {1, "扫描文件系统"}, {2, "文件恢复中"}, {3, "正在构建虚拟文件系统"}, {4, "正在释放变量"},
        {5, "正在释放变量"}, {6, "深度扫描"},   {7, "分区恢复"},             {8, "分区拷贝"},
        {9, "磁盘拷贝"},     {0, "未知操作"},   {10, "未知操作"},
    };
    for (const auto& [op, text] : captions) EXPECT_STREQ(text, CDlgMultyProcess::OperationCaption(op)) << op;

    CDlgMultyProcess dlg;
    EXPECT_STREQ("", dlg.GetDeviceText());
    // A volume path is cut to its drive, colon and backslash; an empty path gives empty text; a
    // disk number gives "Hard disk " plus the number.
    dlg.SetVolumeDevice("E:\\data");
    EXPECT_STREQ("E:\\", dlg.GetDeviceText());
    dlg.SetVolumeDevice("");
    EXPECT_STREQ("", dlg.GetDeviceText());
    dlg.SetDiskDevice(12);
    EXPECT_STREQ("Hard disk 12", dlg.GetDeviceText());
}

TEST(ProgressDialogTexts, PercentAndDoneText) {
    struct Case {
        uint64_t done, total;
        int percent;
        bool update;
        const char* percentText;
        bool overflow;
        const char* doneText;
    };
    // Examples: 3 of 8 gives 37 and "37.5%"; 0 of 0 gives 0 with no division; done at or past the
    // total asks for no update. The last two cases pin the texts for a total near a billion and
    // for an all-ones done count.
    const Case cases[] = {
        {3, 8, 37, true, "37.5%", false, "3   /   8"},
        {0, 0, 0, true, "0.0%", false, "0   /   0"},  // before the worker sets its total
        {8, 8, 100, false, "", false, ""},            // finished: the texts keep their last values
        {9, 8, 112, false, "", false, ""},
        {999999999, 1000000000, 99, true, "100.0%", false, "99.99 %"},
        {~0ull, 10, -10, true, "-10.0%", true, "-1   /   10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.done << " of " << c.total);
        CDlgMultyProcess::ProgressFigures f = CDlgMultyProcess::ComputeProgress(c.done, c.total);
        EXPECT_EQ(c.percent, f.percent);
        EXPECT_EQ(c.update, f.update);
        // The texts are only compared when an update is asked for.
        if (!c.update) continue;
        EXPECT_STREQ(c.percentText, f.percentText);
        EXPECT_EQ(c.overflow, f.overflow);
        EXPECT_STREQ(c.doneText, f.doneText);
    }
}

} // namespace
