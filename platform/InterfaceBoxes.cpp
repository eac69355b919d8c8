#include "platform/InterfaceBoxes.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/MessageBoxSeam.h"

namespace plm {

namespace {

constexpr UINT kBoxesPending = WM_APP + 0x2B0;
constexpr char kWindowClass[] = "PalimorInterfaceBoxes";

struct Request {
    std::string text, caption;
    unsigned type = 0;
    bool done = false;
    int answer = 0;
};

std::mutex g_boxesLock;
std::condition_variable g_answered;
std::deque<std::shared_ptr<Request>> g_pending;
HWND g_window = nullptr;
DWORD g_thread = 0;
HANDLE g_event = nullptr;  // manual reset: set while g_pending holds a request
bool g_showing = false;    // the interface thread is inside a box of the queue

LRESULT CALLBACK BoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kBoxesPending) {
        ShowPendingBoxes();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Queues the request and wakes the interface thread; false when there is no
// interface thread to take it (then the caller shows the box itself).
bool Enqueue(const std::shared_ptr<Request>& request) {
    std::lock_guard<std::mutex> lock(g_boxesLock);
    if (!g_window) return false;
    g_pending.push_back(request);
    SetEvent(g_event);
    if (!PostMessageA(g_window, kBoxesPending, 0, 0)) {
        g_pending.pop_back();
        if (g_pending.empty()) ResetEvent(g_event);
        return false;
    }
    return true;
}

int ShowNow(const std::string& text, const std::string& caption, unsigned type) {
    return ShowMessageBox(nullptr, text.c_str(), caption.c_str(), type);
}

} // namespace

bool InstallInterfaceBoxes() {
    std::lock_guard<std::mutex> lock(g_boxesLock);
    if (g_window) return g_thread == GetCurrentThreadId();
    WNDCLASSA wc{};
    wc.lpfnWndProc = BoxWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);  // fails harmlessly when a former install registered it
    if (!g_event) g_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_event) return false;
    g_window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!g_window) return false;
    g_thread = GetCurrentThreadId();
    return true;
}

void RemoveInterfaceBoxes() {
    HWND window;
    {
        std::lock_guard<std::mutex> lock(g_boxesLock);
        window = g_window;
        g_window = nullptr;  // no request is queued from here on
    }
    ShowPendingBoxes();  // nor is one left waiting
    {
        std::lock_guard<std::mutex> lock(g_boxesLock);
        g_thread = 0;
    }
    if (window) DestroyWindow(window);
}

bool OnInterfaceThread() {
    std::lock_guard<std::mutex> lock(g_boxesLock);
    return !g_window || g_thread == GetCurrentThreadId();
}

void* PendingBoxesEvent() {
    std::lock_guard<std::mutex> lock(g_boxesLock);
    return g_thread == GetCurrentThreadId() ? g_event : nullptr;
}

bool ShowPendingBoxes() {
    {
        std::lock_guard<std::mutex> lock(g_boxesLock);
        // Another box of the queue is up: its loop goes on with the rest
        // once it is answered, so boxes never stack.
        if (g_thread != GetCurrentThreadId() || g_showing) return false;
        g_showing = true;
    }
    for (;;) {
        std::shared_ptr<Request> next;
        {
            std::lock_guard<std::mutex> lock(g_boxesLock);
            if (g_pending.empty()) {
                ResetEvent(g_event);
                g_showing = false;
                return true;
            }
            next = g_pending.front();
            g_pending.pop_front();
        }
        const int answer = ShowNow(next->text, next->caption, next->type);
        {
            std::lock_guard<std::mutex> lock(g_boxesLock);
            next->answer = answer;
            next->done = true;
        }
        g_answered.notify_all();
    }
}

int PostMessageBox(const std::string& text, const std::string& caption, unsigned type) {
    // On the interface thread the boxes the workers asked for earlier come
    // first (ShowMessageBox sees to that).
    if (OnInterfaceThread()) return ShowNow(text, caption, type);
    auto request = std::make_shared<Request>(Request{text, caption, type});
    if (!Enqueue(request)) return ShowNow(text, caption, type);
    return 0;
}

int SendMessageBox(const std::string& text, const std::string& caption, unsigned type) {
    if (OnInterfaceThread()) return ShowNow(text, caption, type);
    auto request = std::make_shared<Request>(Request{text, caption, type});
    if (!Enqueue(request)) return ShowNow(text, caption, type);
    std::unique_lock<std::mutex> lock(g_boxesLock);
    g_answered.wait(lock, [&] { return request->done; });
    return request->answer;
}

} // namespace plm
