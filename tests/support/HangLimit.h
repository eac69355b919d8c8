// How long a test waits for a state it needs (a window shows, a worker ends,
// a box was shown) before it calls the state lost. A wait waits for its
// state, never for a stretch of time that a loaded machine may overrun: the
// limit is only a net for a hang, far above what the slowest run takes and
// well under a test entry's timeout, so a hang fails its test by name
// instead of taking the whole entry with it. A check that something does
// NOT happen pumps for a short fixed time instead (WindowDriver::PumpFor).
#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace tst {

// The longest wait of a passing run is a whole deep scan of a test disk
// from its command: about a minute with the test on half of one core, and a
// runner that gives each program a quarter of a core may double that.
constexpr int kHangLimitMs = 300000;

using HangClock = std::chrono::steady_clock;

// When a wait that runs in steps (a step scheduled again until its state
// holds) gives up: the hang limit from now.
inline HangClock::time_point HangDeadline() { return HangClock::now() + std::chrono::milliseconds(kHangLimitMs); }
inline bool Passed(HangClock::time_point deadline) { return HangClock::now() > deadline; }

// Sleeps in short steps until `done` holds; false when it still does not at
// the hang limit. For a thread that has no windows to serve (a worker's
// hook, an engine test waiting for its worker).
inline bool SleepUntil(const std::function<bool()>& done) {
    const HangClock::time_point deadline = HangDeadline();
    while (!done()) {
        if (Passed(deadline)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tst
