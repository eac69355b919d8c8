// Faults as values: a worker's fault comes up as a box on the interface
// thread, posted (the worker goes on) or sent (the worker waits for the
// answer), one at a time and in the order asked.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "common/Fault.h"
#include "platform/InterfaceBoxes.h"
#include "platform/MessageBoxSeam.h"
#include "platform/WorkerThread.h"
#include "tests/common/Traps.h"
#include "tests/support/HangLimit.h"

namespace {

class InterfaceThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plm::InstallInterfaceBoxes()); }
    void TearDown() override { plm::RemoveInterfaceBoxes(); }

    // The interface thread's message loop, until `count` boxes were shown
    // (up to the hang limit, so that a box that never comes fails instead of
    // hanging).
    static void PumpUntil(const tst::BoxRecorder& boxes, size_t count) {
        const tst::HangClock::time_point deadline = tst::HangDeadline();
        while (boxes.Boxes().size() < count && !tst::Passed(deadline)) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(1);
        }
    }
};

TEST_F(InterfaceThread, PostedFaultOfAWorkerIsShownOnTheInterfaceThread) {
    tst::BoxRecorder boxes(kIdOk);
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = ReportFault(EngineBoxFault("Open device failed.", "Error")); });
    worker.join();  // the worker did not wait for the box
    EXPECT_EQ(kIdNone, answer.load());
    EXPECT_TRUE(boxes.Boxes().empty());
    PumpUntil(boxes, 1);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(GetCurrentThreadId(), shown[0].thread);
    EXPECT_EQ("Open device failed.", shown[0].text);
    EXPECT_EQ("Error", shown[0].caption);
    EXPECT_EQ(kMbIconWarning, shown[0].type);
    EXPECT_TRUE(shown[0].ownerless);
}

// A box of the interface thread's own comes after the one a worker posted before it.
TEST_F(InterfaceThread, OwnBoxComesAfterTheWorkersEarlierOne) {
    tst::BoxRecorder boxes(kIdOk);
    std::thread worker([] { ReportFault(EngineBoxFault("没有足够内存,请关闭一些程序再试.")); });
    worker.join();
    EXPECT_EQ(kIdOk, plm::ShowMessageBox(nullptr, "恢复完成.", "信息!", 0x40));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ("没有足够内存,请关闭一些程序再试.", shown[0].text);
    EXPECT_EQ("", shown[0].caption);
    EXPECT_EQ("恢复完成.", shown[1].text);
}

// A worker that waits for its answer while the interface thread waits for
// the worker: the wait shows the boxes, earlier posted ones first.
TEST_F(InterfaceThread, SentFaultWaitsForTheAnswerInOrderBehindPostedOnes) {
    tst::BoxRecorder boxes(kIdCancel);
    static std::atomic<int> answer;
    answer = -1;
    auto worker = plm::WorkerThread::Start(
        [](void*) -> unsigned {
            ReportFault(ErrorBoxFault("Read disk failed."));
            answer = AskFault(ErrorBoxFault("Fix?", kMbOkCancel));
            return 0;
        },
        nullptr);
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->Wait(~0u));
    EXPECT_EQ(kIdCancel, answer.load());
    const auto shown = boxes.Boxes();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ("Read disk failed.", shown[0].text);
    EXPECT_EQ("Fix?", shown[1].text);
    EXPECT_EQ("异常!", shown[1].caption);
    EXPECT_EQ(kMbOkCancel, shown[1].type);
    for (const auto& box : shown) EXPECT_EQ(GetCurrentThreadId(), box.thread);
}

// A fatal fault: the box is answered on the interface thread before the end.
TEST_F(InterfaceThread, FatalFaultOfAWorkerEndsAfterItsBox) {
    tst::BoxRecorder boxes(kIdOk);
    static std::atomic<int> code;
    code = -2;
    auto worker = plm::WorkerThread::Start(
        [](void*) -> unsigned {
            code = tst::ExitCodeOf([] { FatalFault(EngineBoxFault("Can not get more memory,programe will exit!",
                                                                  "Error!", kMbIconError),
                                                   kExitOutOfMemory); });
            return 0;
        },
        nullptr);
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->Wait(~0u));
    EXPECT_EQ(kExitOutOfMemory, code.load());
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ(GetCurrentThreadId(), boxes.Boxes()[0].thread);
}

// Without an interface thread, and on it, a fault is shown where it is told
// and its number handed back.
TEST(Fault, ShownAtOnceWhereNoInterfaceThreadTakesIt) {
    tst::BoxRecorder boxes(kIdOk);
    EXPECT_EQ(-1, Settle(ErrorBoxFault("Invalid disk ID.", kMbOk, -1)));
    EXPECT_EQ(2, Settle(NoFault(2)));
    int answer = 0;
    std::thread worker([&] { answer = ReportFault(ErrorBoxFault("Read disk error.")); });
    worker.join();
    EXPECT_EQ(kIdOk, answer);
    ASSERT_EQ(2u, boxes.Boxes().size());
    EXPECT_EQ("Invalid disk ID.", boxes.Boxes()[0].text);
    EXPECT_NE(GetCurrentThreadId(), boxes.Boxes()[1].thread);
}

} // namespace
