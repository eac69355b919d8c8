// No fatal path of the code under test may end this test program unnoticed.
#include "tests/common/Traps.h"

namespace {
const bool g_exitGuard = tst::InstallExitGuard();
}
