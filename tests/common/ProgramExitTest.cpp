#include <gtest/gtest.h>

#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "common/ProgressTicks.h"
#include "tests/common/Traps.h"

// The disk layer ends the process silently: no box, exit code 0, and the
// reason kept in g_strFatalMessage.
TEST(ExitOutOfMemory, EndsWithCodeZeroWithoutABox) {
    g_bEngineLogged = false;
    EXPECT_EQ(0, tst::ExitCodeOf([] { ExitOutOfMemory(); }));
    EXPECT_EQ("Can Not Get Enough Memory!Process Will Exit!", g_strFatalMessage.Get());
    EXPECT_TRUE(g_bEngineLogged.load());
}

// Without a hook the process really ends, with the code given and at once.
TEST(ExitProgramDeathTest, EndsTheProcessWithTheCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetExitHook(nullptr);
            ExitProgram(88);
        },
        ::testing::ExitedWithCode(88), "");
    EXPECT_EXIT(
        {
            SetExitHook(nullptr);
            ExitOutOfMemory();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AdvanceProgressTicks, CountsBothCountersOncePerTick) {
    uint64_t a = g_qwTickCounterA, b = g_qwTickCounterB;
    EXPECT_EQ(1, AdvanceProgressTicks(3));
    EXPECT_EQ(a + 3, g_qwTickCounterA.load());
    EXPECT_EQ(b + 3, g_qwTickCounterB.load());
}
