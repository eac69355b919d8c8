// Threads of the program, started through the runtime library's thread start
// so that the C runtime is ready in them. A start can be made to fail in
// tests, the way the system fails it (errno EAGAIN, ENOMEM, ...).
#pragma once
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

} // namespace plm
