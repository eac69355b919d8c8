#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/SharedText.h"

TEST(SharedText, SetAppendClear) {
    SharedText t;
    EXPECT_TRUE(t.Empty());
    t = "正在计算...";
    EXPECT_EQ("正在计算...", t.Get());
    t.Append("\r\n");
    EXPECT_TRUE(t.Equals("正在计算...\r\n"));
    EXPECT_EQ(13u, t.Length());
    t.Clear();
    EXPECT_TRUE(t.Empty());
}

// A reader polling while a worker replaces the text must only ever see one
// of the values written, never a mix of two.
TEST(SharedText, ReaderNeverSeesAHalfWrittenValue) {
    SharedText t;
    const std::string a(4000, 'a'), b(3000, 'b');
    t = a;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) t = (i % 2) ? a : b;
        stop = true;
    });
    int torn = 0, reads = 0;
    while (!stop || reads < 1000) {
        std::string v = t.Get();
        if (v != a && v != b) ++torn;
        ++reads;
        if (stop && reads >= 1000) break;
    }
    writer.join();
    EXPECT_EQ(0, torn);
}
