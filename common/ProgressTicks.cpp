#include "common/ProgressTicks.h"

#include <chrono>
#include <thread>

#include "common/Globals.h"

int AdvanceProgressTicks(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        ++g_qwTickCounterA;
        ++g_qwTickCounterB;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
}
