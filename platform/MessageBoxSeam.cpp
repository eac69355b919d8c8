#include "platform/MessageBoxSeam.h"

#include <windows.h>

#include <mutex>

#include "platform/InterfaceBoxes.h"

namespace plm {

namespace {
std::mutex g_lock;
MessageBoxHandler g_handler;
} // namespace

int ShowMessageBox(void* owner, const char* text, const char* caption, unsigned type) {
    // A box of the interface thread comes after the boxes its workers asked for before it.
    ShowPendingBoxes();
    MessageBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        h = g_handler;
    }
    if (h) return h(owner, text ? text : "", caption ? caption : "", type);
    return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_handler = std::move(handler);
}

} // namespace plm
