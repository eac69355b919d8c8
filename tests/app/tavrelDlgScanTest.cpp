// One worker phase of a scan command: the window reads what the worker built
// only once the thread the phase started has ended, also when the progress
// dialog, which would otherwise have waited with it, could not be opened.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/RecoveryEngine.h"
#include "platform/InterfaceBoxes.h"
#include "platform/MessageBoxSeam.h"
#include "platform/WorkerThread.h"
#include "tests/support/SystemBoxes.h"
#include "tests/support/WorkerEnd.h"

namespace dlgscant {

std::atomic<bool> g_built{false};

// A worker that asks the interface thread before it finishes its results:
// it is held until the interface thread shows the box, which it does only
// while it reads messages or waits for the worker.
unsigned AskThenBuild(void*) {
    plm::SendMessageBox("go on?", "worker", MB_OKCANCEL);
    g_built = true;
    g_bWorkerRunning = false;
    return 0;
}

class WorkerPhase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plm::InstallInterfaceBoxes());
        g_built = false;
    }
    void TearDown() override {
        // Whatever the phase did, its worker ends before the boxes go.
        EXPECT_TRUE(tst::WaitForWorkerEnd(worker, &g_bWorkerRunning));
        plm::RemoveInterfaceBoxes();
        tst::SystemBoxes::RefuseUnexpected();
    }
    std::shared_ptr<plm::WorkerThread> worker;
};

TEST_F(WorkerPhase, WaitsForItsThreadWhenTheProgressDialogDoesNotOpen) {
    std::atomic<bool> returned{false};
    std::atomic<int> asked{0};
    std::atomic<bool> askedWhileWaiting{false};
    plm::SetMessageBoxHandler([&](void*, const std::string&, const std::string&, unsigned) {
        ++asked;
        askedWhileWaiting = !returned;
        return IDOK;
    });

    CTavrelDlg dlg;
    CDlgMultyProcess progress(&dlg);
    // A template that cannot be found: the dialog is not created, as when
    // the system refuses to create it.
    progress.m_lpszTemplateName = MAKEINTRESOURCEA(0x7FF0);
    const uint64_t total = 1;
    const bool completed = dlg.RunWorkerPhase(progress, 3, &total, true, [this] {
        g_Engine.StartWorker(AskThenBuild, nullptr, &g_bWorkerRunning);
        worker = g_Engine.m_hWorker;
    });
    returned = true;
    ASSERT_TRUE(worker);
    EXPECT_TRUE(tst::WorkerEnded(worker)) << "the phase returned while its thread still ran";
    EXPECT_TRUE(g_built.load()) << "the results were read before the worker had built them";
    EXPECT_EQ(1, asked.load());
    EXPECT_TRUE(askedWhileWaiting.load()) << "the worker's box is shown while the phase waits for it";
    EXPECT_TRUE(completed);
    EXPECT_FALSE(g_bWorkerRunning.load());
}

} // namespace dlgscant
