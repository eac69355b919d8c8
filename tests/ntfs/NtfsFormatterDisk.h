// What the formatter's tests share: quick progress ticks, and the disk in
// memory they format on.
#pragma once
#include <cstdint>

#include "common/ProgressTicks.h"
#include "tests/support/RecordingDisk.h"

namespace ntfsfmt {

// Formats in tests skip the 20 ms wait of each progress tick (the ticks
// still count) while one of these lives.
struct QuickTicks {
    QuickTicks() : old(SetProgressTickPause(0)) {}
    ~QuickTicks() { SetProgressTickPause(old); }
    QuickTicks(const QuickTicks&) = delete;
    QuickTicks& operator=(const QuickTicks&) = delete;
    uint32_t old;
};

// Every byte starts as a known pattern, writes land in it, and chosen
// sectors (or every request longer than one sector) refuse to be written.
using MemoryDisk = tst::RecordingDisk;

} // namespace ntfsfmt
