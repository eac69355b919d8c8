/*
 * Pauses in counted ticks, each raising both tick counters and sleeping; tests can set the sleep
 * to zero.
 */
#include "common/ProgressTicks.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "common/Globals.h"

namespace {
std::atomic<uint32_t> g_tickMs{20};
}

int AdvanceProgressTicks(uint64_t n) {
    // n = 0 returns at once and leaves the counters unchanged.
    for (uint64_t i = 0; i < n; ++i) {
        ++g_qwTickCounterA;
        ++g_qwTickCounterB;
        const uint32_t ms = g_tickMs;
        // A pause of 0 counts every tick without sleeping.
        if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return 1;
}

uint32_t SetProgressTickPause(uint32_t milliseconds) { return g_tickMs.exchange(milliseconds); }
