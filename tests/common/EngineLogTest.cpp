#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/EngineLog.h"
#include "common/Globals.h"

namespace {
std::string LogSince(size_t start) { return g_strEngineLog.Get().substr(start); }
} // namespace

TEST(EngineLog, MessagesAreKeptInOrderEachWithCrLf) {
    size_t start = g_strEngineLog.Length();
    EngineLog("The file system is bigger than it's volume!");
    EngineLog("Couldn't open the volume %s at %I64d (%lld).", "D:", int64_t(1) << 40, 7LL);
    EXPECT_EQ("The file system is bigger than it's volume!\r\n"
              "Couldn't open the volume D: at 1099511627776 (7).\r\n",
              LogSince(start));
    EXPECT_TRUE(g_bEngineLogged.load());
    EXPECT_STREQ("Couldn't open the volume D: at 1099511627776 (7).", g_szEngineMsg);
}

// A directory path of 512 characters does not fit the 260-byte scratch
// buffer: the buffer holds a terminated cut, the log the whole message.
TEST(EngineLog, LongMessageGoesIntoTheLogWhole) {
    size_t start = g_strEngineLog.Length();
    std::string path(512, 'p');
    EngineLog("Can not read directory %s!", path.c_str());
    EXPECT_EQ("Can not read directory " + path + "!\r\n", LogSince(start));
    EXPECT_EQ(259u, strnlen(g_szEngineMsg, sizeof g_szEngineMsg));
}
