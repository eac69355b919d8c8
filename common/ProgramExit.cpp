/*
 * Routes each chosen end of the process through one function that can call a hook before
 * std::_Exit. Tests install a hook that throws. Running out of memory records a message before it
 * exits.
 */
#include "common/ProgramExit.h"

#include <cstdlib>
#include <mutex>

#include "common/Globals.h"

namespace {
std::mutex g_hookLock;
ExitHook g_exitHook;
} // namespace

ExitHook SetExitHook(ExitHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_exitHook.swap(hook);
    return hook;
}

void ExitProgram(int code) {
    // The hook is copied under the lock and called outside it, so a hook that calls SetExitHook
    // does not block on the mutex.
    ExitHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_exitHook;
    }
    if (hook) hook(code);
    // The process ends without static destructors or atexit handlers, even if the hook returns.
    std::_Exit(code);
}

void ExitOutOfMemory() {
    g_strFatalMessage = "Can Not Get Enough Memory!Process Will Exit!";
    g_bEngineLogged = true;
    ExitProgram(kExitOutOfMemory);
}
