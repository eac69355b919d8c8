// The seams tests stand on: message boxes answered without a person, thread
// starts that can be made to fail, and a clock that can be set.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cerrno>

#include "platform/Clock.h"
#include "platform/MessageBoxSeam.h"
#include "platform/WorkerThread.h"

namespace {

TEST(MessageBoxSeam, HandlerSeesTheBoxAndAnswersIt) {
    std::string seenText, seenCaption;
    unsigned seenType = 0;
    // The handler stands in for the real box: it records the text, caption and style flags, and
    // its return value becomes ShowMessageBox's result, so IDNO plays the user's "No".
    plm::SetMessageBoxHandler([&](void*, const std::string& text, const std::string& caption, unsigned type) {
        seenText = text;
        seenCaption = caption;
        seenType = type;
        return IDNO;
    });
    EXPECT_EQ(IDNO, plm::ShowMessageBox(nullptr, "重新扫描会清除已经扫描到的文件,是否继续?", "注意", MB_YESNO));
    EXPECT_EQ("重新扫描会清除已经扫描到的文件,是否继续?", seenText);
    EXPECT_EQ("注意", seenCaption);
    EXPECT_EQ(static_cast<unsigned>(MB_YESNO), seenType);
}

// The thread body bumps the atomic counter passed through the void pointer; the test never checks
// the returned 7.
unsigned CountUp(void* p) {
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
    return 7;
}

TEST(WorkerThread, RunsAndCanBeMadeToFail) {
    std::atomic<int> n{0};
    int err = -1;
    auto t = plm::WorkerThread::Start(CountUp, &n, &err);
    ASSERT_TRUE(t);
    EXPECT_EQ(0, err);
    // ~0u, all bits set, is the longest wait the unsigned parameter can ask for.
    EXPECT_TRUE(t->Wait(~0u));
    EXPECT_FALSE(t->Running());
    EXPECT_EQ(1, n.load());

    // The next two starts fail and report EAGAIN through err; the third runs for real, so the
    // counter ends at 2.
    plm::WorkerThread::FailNextStarts(EAGAIN, 2);
    EXPECT_FALSE(plm::WorkerThread::Start(CountUp, &n, &err));
    EXPECT_EQ(EAGAIN, err);
    EXPECT_FALSE(plm::WorkerThread::Start(CountUp, &n, &err));
    auto again = plm::WorkerThread::Start(CountUp, &n, &err);
    ASSERT_TRUE(again);
    again->Wait(~0u);
    EXPECT_EQ(2, n.load());
}

TEST(Clock, TestsCanSetTheTime) {
    plm::LocalTime fixed;
    fixed.year = 2024; fixed.month = 2; fixed.day = 29; fixed.hour = 23; fixed.minute = 59; fixed.second = 58;
    plm::SetLocalTimeSource([&] { return fixed; });
    plm::LocalTime t = plm::GetLocalTime();
    EXPECT_EQ(2024, t.year);
    EXPECT_EQ(29, t.day);
    // Clearing the source restores the real clock before `fixed`, which the lambda holds by
    // reference, leaves scope.
    plm::SetLocalTimeSource(nullptr);
    EXPECT_GE(plm::GetLocalTime().year, 2020);
}

} // namespace
