// The phase clock and the elapsed/remaining-time texts that the progress
// dialogs show while a worker runs.
//
// How a worker uses them: at the start of a phase StartPhaseClock(rate);
// at each step of its work TickPhaseClock(rate). `rate` is the worker's own
// value (work units per second, 0 until known) and lives for one phase.
#pragma once
#include <cstdint>

// The local date and time in whole seconds from a fixed origin (1 January
// 1970), so that the value grows across midnight, month and year ends. The
// difference of two readings is the time between them in seconds. Every
// reading that is compared with g_qwStartSeconds must come from here.
int64_t ReadClockSeconds();

// g_strElapsed = "h:m:s" of now - start (no leading zeros: 0:5:7). Returns 0.
int UpdateElapsedTime(int64_t start, int64_t now);

// Updates *rate from done and the time since start, and writes the
// remaining-time texts g_strRemaining and g_strRemainingCaption. Returns 0.
int UpdateRemainingTime(int64_t* rate, uint64_t total, uint64_t done, int64_t start, int64_t now);

// Start of a phase: rate = 0, g_strElapsed = "正在计算...", g_qwStartSeconds = now.
void StartPhaseClock(int64_t* rate);
// One step: both texts from g_qwStartSeconds, g_qwProgressTotal and g_qwProgressDone.
void TickPhaseClock(int64_t* rate);
