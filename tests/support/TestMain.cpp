// Entry of every test program. A message box that a test did not expect is
// answered at once (and fails the test) so that no run ever waits on one.
#include <gtest/gtest.h>

#include "platform/MessageBoxSeam.h"
#include "tests/support/TestPaths.h"

namespace {

class NoStrayBoxes : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        plm::SetMessageBoxHandler([](void*, const std::string& text, const std::string& caption, unsigned) {
            ADD_FAILURE() << "unexpected message box: [" << caption << "] " << text;
            return 2;  // IDCANCEL
        });
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoStrayBoxes);
    return RUN_ALL_TESTS();
}
