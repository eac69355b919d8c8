/*
 * Starts threads through _beginthreadex and wraps each handle in a shared WorkerThread. The
 * interface thread can wait on that handle while still showing the message boxes a worker has
 * queued. A test counter makes the next starts fail with a chosen errno before any thread is made.
 * GiveWayToAClick lets a busy worker pause while a mouse button is down, so the interface thread
 * can take the click in first.
 */
#include "platform/WorkerThread.h"

#include <windows.h>
#include <process.h>

#include <atomic>
#include <cerrno>

#include "platform/InterfaceBoxes.h"

namespace plm {

namespace {

// These are set by FailNextStarts. While the count is positive, each Start takes one off and fails
// with the stored errno.
std::atomic<int> g_failErrno{0};
std::atomic<int> g_failCount{0};

struct Start {
    WorkerThread::Proc proc;
    void* param;
};

// Copies the start block, frees it, then runs the procedure. The procedure's return value becomes
// the thread's exit code.
unsigned __stdcall Trampoline(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    return s.proc(s.param);
}

} // namespace

WorkerThread::~WorkerThread() {
    if (m_handle) CloseHandle(m_handle);
}

std::shared_ptr<WorkerThread> WorkerThread::Start(Proc proc, void* param, int* errnoOut) {
    if (g_failCount.load() > 0) {
        g_failCount.fetch_sub(1);
        if (errnoOut) *errnoOut = g_failErrno.load();
        return nullptr;
    }
    // The block lives on the heap because it must outlive this call. The new thread frees it, or
    // this function does when the start fails.
    auto* s = new (std::nothrow)::plm::Start{proc, param};
    if (!s) {
        if (errnoOut) *errnoOut = ENOMEM;
        return nullptr;
    }
    errno = 0;
    uintptr_t h = _beginthreadex(nullptr, 0, Trampoline, s, 0, nullptr);
    if (h == 0) {
        // A failed start that leaves errno at zero is reported as EAGAIN, so a failure always
        // comes with a nonzero code.
        if (errnoOut) *errnoOut = errno ? errno : EAGAIN;
        delete s;
        return nullptr;
    }
    std::shared_ptr<WorkerThread> t(new WorkerThread());
    t->m_handle = reinterpret_cast<void*>(h);
    if (errnoOut) *errnoOut = 0;
    return t;
}

bool WorkerThread::Wait(uint32_t milliseconds) const {
    // ~0u means waiting without limit, which has the same bits as INFINITE.
    DWORD ms = milliseconds == ~0u ? INFINITE : milliseconds;
    // The interface thread shows the boxes of the worker while it waits: the
    // worker may be waiting for an answer before it can end.
    HANDLE boxes = ms ? static_cast<HANDLE>(PendingBoxesEvent()) : nullptr;
    const DWORD start = GetTickCount();
    // A zero wait asks for no boxes event, so the loop is skipped and the handle is only polled.
    while (boxes) {
        DWORD left = ms;
        if (ms != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            // The time left is recomputed each pass from the start tick, and unsigned subtraction
            // stays right across a tick wrap. For example, with ms 1000 and 1200 already spent,
            // left is 0.
            left = spent >= ms ? 0 : ms - spent;
        }
        HANDLE both[2] = {m_handle, boxes};
        const DWORD woke = WaitForMultipleObjects(2, both, FALSE, left);
        if (woke == WAIT_OBJECT_0) return true;
        // Any result other than the thread or the boxes event, such as a timeout or a failure,
        // reports the thread as not ended.
        if (woke != WAIT_OBJECT_0 + 1) return false;
        // When ShowPendingBoxes reports false, the rest of the wait goes to the thread handle
        // alone.
        if (!ShowPendingBoxes()) {
            ms = left;
            break;
        }
        // Time ran out while boxes were shown, so one last poll of the handle decides.
        if (ms != INFINITE && left == 0) return WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0;
    }
    return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0;
}

bool WorkerThread::ExitCode(uint32_t* code) const {
    // This is a zero wait: a thread still running gives false and leaves code untouched.
    if (!Wait(0)) return false;
    DWORD value = 0;
    if (!GetExitCodeThread(m_handle, &value)) return false;
    if (code) *code = value;
    return true;
}

void GiveWayToAClick(const std::atomic<bool>& request, uint32_t afterMs, uint32_t mostMs) {
    // The high bit of GetAsyncKeyState is set while the button is down; either button counts.
    auto held = [] { return ((GetAsyncKeyState(VK_LBUTTON) | GetAsyncKeyState(VK_RBUTTON)) & 0x8000) != 0; };
    // A button held longer than a click (a window dragged) is given way to
    // once: the worker goes on until it is let go.
    thread_local bool outwaited = false;
    if (!held()) {
        outwaited = false;
        return;
    }
    // This hold has already been outwaited, so the worker goes on without waiting.
    if (outwaited) return;
    const DWORD start = GetTickCount();
    DWORD released = 0;
    bool up = false;
    while (!request.load(std::memory_order_relaxed)) {
        const DWORD now = GetTickCount();
        if (now - start >= mostMs) {
            // Hitting the limit with the button still down marks this hold as outwaited. If the
            // button had been let go, the next press is waited for again.
            outwaited = !up;
            return;
        }
        if (!up && !held()) {
            up = true;
            released = now;
        }
        // After release the worker waits afterMs more. For example, with afterMs 100 and a release
        // at tick 500, it returns from tick 600 on.
        if (up && now - released >= afterMs) return;
        Sleep(5);
    }
}

void WorkerThread::FailNextStarts(int errnoValue, int count) {
    g_failErrno = errnoValue;
    g_failCount = count;
}

} // namespace plm
