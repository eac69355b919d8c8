/*
 * Tests ShowErrorBox through the test recorder, which answers every box with a fixed result and
 * keeps its text, caption, style, owner and thread. Each test puts up boxes and reads back the
 * fixed caption, the style passed through, the answer handed back, and a box raised from a worker
 * thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/ErrorBox.h"
#include "tests/common/Traps.h"

TEST(ShowErrorBox, OwnerlessBoxWithItsCaptionAndTheGivenStyle) {
    tst::BoxRecorder boxes(kIdOk);
    EXPECT_EQ(kIdOk, ShowErrorBox("Run out of the memory.", kMbOk));
    EXPECT_EQ(kIdOk, ShowErrorBox("Can not get more memory.", kMbOk | kMbIconWarning, -1));
    auto shown = boxes.Boxes();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ("异常!", shown[0].caption);
    EXPECT_EQ("Run out of the memory.", shown[0].text);
    EXPECT_EQ(kMbOk, shown[0].type);
    EXPECT_TRUE(shown[0].ownerless);
    // The recorded style is exactly the style passed in: MB_OK is zero, so only the warning icon's
    // 0x30 is left.
    EXPECT_EQ(0x30u, shown[1].type);
}

// The repair question goes ahead only on OK; Cancel and the close button
// both answer IDCANCEL.
TEST(ShowErrorBox, CancelOfAnOkCancelQuestionIsReturned) {
    tst::BoxRecorder boxes(kIdCancel);
    EXPECT_EQ(kIdCancel, ShowErrorBox("repair?", kMbOkCancel));
    EXPECT_EQ(kMbOkCancel, boxes.Boxes().at(0).type);
}

TEST(ShowErrorBox, ShownFromAWorkerThread) {
    tst::BoxRecorder boxes(kIdOk);
    int result = 0;
    std::thread t([&] { result = ShowErrorBox("Read disk failed.", kMbOk); });
    t.join();
    EXPECT_EQ(kIdOk, result);
    EXPECT_EQ("Read disk failed.", boxes.Boxes().at(0).text);
}
