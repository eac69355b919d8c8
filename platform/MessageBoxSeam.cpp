#include "platform/MessageBoxSeam.h"

#include <windows.h>

#include <mutex>

#include "platform/InterfaceBoxes.h"

namespace plm {

namespace {
std::mutex g_messageBoxLock;
MessageBoxHandler g_messageBoxHandler;
} // namespace

int ShowMessageBox(void* owner, const char* text, const char* caption, unsigned type) {
    // A box of the interface thread comes after the boxes its workers asked for before it.
    ShowPendingBoxes();
    MessageBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(g_messageBoxLock);
        h = g_messageBoxHandler;
    }
    if (h) return h(owner, text ? text : "", caption ? caption : "", type);
    return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_messageBoxLock);
    g_messageBoxHandler = std::move(handler);
}

} // namespace plm
