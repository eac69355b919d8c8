/*
 * Routes every shell open through one point: a handler set by a test takes the call in place of
 * ShellExecuteA, and the lock guards only the swap of that handler.
 */
#include "platform/ShellOpenSeam.h"

#include <windows.h>
#include <shellapi.h>

#include <mutex>

namespace plm {

namespace {
std::mutex g_shellOpenLock;
ShellOpenHandler g_shellOpenHandler;
} // namespace

bool OpenWithShell(void* owner, const char* target, int show) {
    ShellOpenHandler h;
    {
        std::lock_guard<std::mutex> lock(g_shellOpenLock);
        // The handler is copied under the lock and called outside it, so a handler may itself call
        // SetShellOpenHandler without deadlocking.
        h = g_shellOpenHandler;
    }
    if (!target || !*target) return false;
    if (h) return h(owner, target, show);
    HINSTANCE result = ShellExecuteA(static_cast<HWND>(owner), "open", target, nullptr, nullptr, show);
    // The shell reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void SetShellOpenHandler(ShellOpenHandler handler) {
    std::lock_guard<std::mutex> lock(g_shellOpenLock);
    g_shellOpenHandler = std::move(handler);
}

} // namespace plm
