// Entry of every test program. A message box that a test did not expect is
// answered at once (and fails the test) so that no run ever waits on one.
#include <gtest/gtest.h>

#include "tests/support/SystemBoxes.h"

namespace {

class NoStrayBoxes : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { tst::SystemBoxes::RefuseUnexpected(); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoStrayBoxes);
    return RUN_ALL_TESTS();
}
