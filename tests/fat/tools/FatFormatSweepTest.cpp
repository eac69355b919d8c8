// A format whose K-th write is refused (its sectors refusing every later
// write too) answers 0, whichever write K is: no metadata write failure is
// taken for a finished volume.
#include <gtest/gtest.h>

#include <string>

#include "common/Globals.h"
#include "fat/tools/FatFormat.h"
#include "tests/fat/FatToolFixture.h"

namespace {

using FatFormatSweep = fattool::FatToolFixture;

TEST_F(FatFormatSweep, EveryRefusedWriteFailsTheFormat) {
    struct Case {
        const char* type;
        uint64_t sectors;
        int code;
        const char* label;
    };
    const Case cases[] = {{"FAT32", 70000, 1, "SWEEP"}, {"FAT16", 80000, 2, "SWEEP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(c.sectors));
        ASSERT_NO_FATAL_FAILURE(Attach());
        ASSERT_EQ(1, engine.Format(&region, c.code, c.label, c.type, nullptr, nullptr));
        const uint64_t total = Writes();
        ASSERT_GT(total, 3u);
        for (uint64_t k = 1; k <= total; ++k) {
            SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(total) + " refused");
            ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(c.sectors));
            ASSERT_NO_FATAL_FAILURE(Attach("writestuck=" + std::to_string(k)));
            EXPECT_EQ(0, engine.Format(&region, c.code, c.label, c.type, nullptr, nullptr));
            ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());
        }
    }
}

} // namespace
