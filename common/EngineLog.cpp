#include "common/EngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/Globals.h"

namespace {
// The scratch buffer is one for the whole program; two engines logging at
// once must not interleave in it.
std::mutex g_logLock;
} // namespace

void EngineLog(const char* format, ...) {
    if (!format) return;
    std::lock_guard<std::mutex> lock(g_logLock);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(g_szEngineMsg, sizeof g_szEngineMsg, format, args);
    va_end(args);
    std::string line;
    if (needed >= static_cast<int>(sizeof g_szEngineMsg)) {
        // Too long for the scratch buffer (a path of 512 characters does
        // that): the buffer keeps the cut text, the log gets all of it.
        line.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<size_t>(needed));
    } else if (needed >= 0) {
        line = g_szEngineMsg;
    }
    va_end(again);
    line += "\r\n";
    g_strEngineLog.Append(line);
    g_bEngineLogged = true;
}
