#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/FatalExits.h"
#include "tests/common/Traps.h"

TEST(FatalOutOfMemory, ShowsItsBoxThenEndsWithCodeZero) {
    tst::BoxRecorder boxes;
    EXPECT_EQ(0, tst::ExitCodeOf([] { FatalOutOfMemory(); }));
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Can not get more memory,programe will exit!", shown[0].text);
    EXPECT_EQ("Error!", shown[0].caption);
    EXPECT_EQ(0x10u, shown[0].type);
    EXPECT_TRUE(shown[0].ownerless);
}

struct StartFailureCase {
    int error;
    const char* text;
};
class ReportThreadStartFailure_ : public ::testing::TestWithParam<StartFailureCase> {};
TEST_P(ReportThreadStartFailure_, TextByErrorThroughTheErrorBox) {
    tst::BoxRecorder boxes;
    ReportThreadStartFailure(GetParam().error);
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(GetParam().text, shown[0].text);
    EXPECT_EQ("异常!", shown[0].caption);
    EXPECT_EQ(0u, shown[0].type);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportThreadStartFailure_,
    ::testing::Values(
        StartFailureCase{1455, "The paging file is too small for this operation to complete.Please change the "
                               "virtual memory size.'"},
        StartFailureCase{8, "Not enough storage is available to process this command.Please close some programs "
                            "to get more memory and try again.'"},
        StartFailureCase{1450, "Error happened,error code :1450"},
        StartFailureCase{164, "Error happened,error code :164"}));

TEST(ThreadStartSystemError, RuntimeErrnoMapsToTheSystemCode) {
    ClearThreadStartSystemError();
    EXPECT_EQ(8, ThreadStartSystemError(ENOMEM));
    EXPECT_EQ(164, ThreadStartSystemError(EAGAIN));
    EXPECT_EQ(5, ThreadStartSystemError(EACCES));
}
