/*
 * Steps the engine progress counter through whole percents, pausing between steps; tests can set
 * the pause.
 */
#include "common/EngineProgress.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "common/Globals.h"

namespace {
// 100 ms by default; 0 skips the sleep.
std::atomic<uint32_t> g_pauseMs{100};
}

void AdvanceEngineProgress(int from, int to) {
    for (int p = from; p <= to; ++p) {
        // With a total of 1000 and p = 50, done becomes 500.
        g_qwEngineProgressDone = g_qwEngineProgressTotal * static_cast<uint64_t>(p) / 100;
        const uint32_t ms = g_pauseMs;
        if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

uint32_t SetEngineProgressPause(uint32_t milliseconds) { return g_pauseMs.exchange(milliseconds); }
