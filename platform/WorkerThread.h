// Threads of the program, started through the runtime library's thread start
// so that the C runtime is ready in them. A start can be made to fail in
// tests, the way the system fails it (errno EAGAIN, ENOMEM, ...).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace plm {

class WorkerThread {
public:
    using Proc = unsigned (*)(void* param);
    ~WorkerThread();

    // Null on failure, with the runtime's errno value in *errnoOut.
    static std::shared_ptr<WorkerThread> Start(Proc proc, void* param, int* errnoOut = nullptr);

    // Waits up to `milliseconds` (~0u: for ever); true when the thread has ended.
    bool Wait(uint32_t milliseconds) const;
    bool Running() const { return !Wait(0); }
    // The value the thread's procedure returned; false while it still runs.
    bool ExitCode(uint32_t* code) const;

    // Tests: the next `count` starts fail with `errnoValue`.
    static void FailNextStarts(int errnoValue, int count = 1);

private:
    WorkerThread() = default;
    void* m_handle = nullptr;
};

// A worker that keeps the processor busy calls this between its steps:
// while the user holds a mouse button down, and for `afterMs` after it is
// let go (a click is taken in on its release), it waits, up to `mostMs` in
// all or until `request` is set. On a machine with little processor to
// spare, a click on Cancel is then taken in before the worker reads on.
void GiveWayToAClick(const std::atomic<bool>& request, uint32_t afterMs, uint32_t mostMs);

} // namespace plm
