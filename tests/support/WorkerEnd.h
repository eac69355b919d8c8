// How a test waits for a worker thread of the engine, the way the main
// window does: what the worker counted, listed or built is read only once
// the thread itself has ended. Its running flag is not enough: the progress
// dialog closes when the flag drops, but a worker may still be busy after
// it (a cancel clears the flag before the writer counts the file it cut,
// and a worker lets go of its device and buffers on its way out). Both
// waits are bounded by the hang limit.
#pragma once
#include <atomic>
#include <memory>

#include "platform/WorkerThread.h"
#include "tests/support/HangLimit.h"

namespace tst {

// Whether the thread has ended (none was started: nothing to wait for).
inline bool WorkerEnded(const std::shared_ptr<plm::WorkerThread>& worker) { return !worker || worker->Wait(0); }

// Waits for `worker` to end, showing the boxes it asks for meanwhile as the
// main window's wait does; true when it has ended within the hang limit and
// has cleared `running` (when given) on its way, as every worker must for
// its progress dialog to close. Keep the worker's handle from its start:
// the engine's own may name a later thread by the time of the wait.
inline bool WaitForWorkerEnd(const std::shared_ptr<plm::WorkerThread>& worker,
                             const std::atomic<bool>* running = nullptr) {
    if (worker && !worker->Wait(kHangLimitMs)) return false;
    return !running || !running->load();
}

} // namespace tst
