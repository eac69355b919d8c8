/*
 * Keeps the elapsed and remaining-time texts of a running phase in globals. StartPhaseClock resets
 * the rate and stores the start. Each TickPhaseClock then reads the local clock as seconds,
 * formats the elapsed time, and estimates the time left from the whole-number rate of progress per
 * second so far.
 */
#include "engine/ProgressClock.h"

#include <cstdint>
#include <string>

#include "common/Globals.h"
#include "platform/Clock.h"

namespace {

const char kCalculating[] = "正在计算...";
const char kCaptionCalculating[] = "Time Remaining: 正在计算...";

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Example: 1970-01-01 gives y=1969, era=4, doe=135080, and 584388+135080-719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Signed division of the estimate, without the one overflow it can meet.
int64_t Div(int64_t a, int64_t b) {
    if (b == 0) return 0;
    // Negating through unsigned wraps instead of overflowing when a is the smallest int64_t.
    if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
    return a / b;
}

// Fields are not padded, so 3725 gives "1:2:5". A negative count gives negative fields.
std::string Hms(int64_t seconds) {
    int64_t h = seconds / 3600, m = (seconds % 3600) / 60, s = (seconds % 3600) % 60;
    return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s);
}

void ShowCalculating() {
    g_strRemainingCaption = kCaptionCalculating;
    g_strRemaining = kCalculating;
}

} // namespace

// This is local time, so the count jumps when the clock or time zone changes.
int64_t ReadClockSeconds() {
    plm::LocalTime t = plm::GetLocalTime();
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 +
           t.second;
}

int UpdateElapsedTime(int64_t start, int64_t now) {
    // Unsigned subtraction cannot overflow. A clock set back gives a negative time.
    g_strElapsed = Hms(static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(start)));
    return 0;
}

int UpdateRemainingTime(int64_t* rate, uint64_t total, uint64_t done, int64_t start, int64_t now) {
    const int64_t elapsed = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(start));
    const int64_t sDone = static_cast<int64_t>(done);
    // The first rate waits for more than 10 seconds. The text stays calculating until the next
    // tick.
    if (*rate == 0) {
        if (elapsed > 10) *rate = Div(sDone, elapsed);
        ShowCalculating();
        return 0;
    }
    // A clock set back to (or before) the phase start leaves no time to
    // divide by: the rate is unknown again.
    *rate = elapsed > 0 ? Div(sDone, elapsed) : 0;
    if (*rate == 0) {
        ShowCalculating();
        return 0;
    }
    // Example: 15000 left at 50 per second gives 300, shown as "0:5:0". More done than total wraps
    // negative and takes the branch below.
    const int64_t left = static_cast<int64_t>(total - done);
    const int64_t r = Div(left, *rate);
    const int64_t h = r / 3600, m = (r % 3600) / 60, s = (r % 3600) % 60;
    if (h >= 0 && m >= 0 && s >= 0) {
        g_strRemaining = Hms(r);
        return 0;
    }
    if (total <= done) {
        g_strRemainingCaption = "Time Remaining: 0:0:2";
        g_strRemaining = "0:0:2";
    } else {
        ShowCalculating();
    }
    return 0;
}

// This must run before TickPhaseClock, which reads the start it stores.
void StartPhaseClock(int64_t* rate) {
    *rate = 0;
    g_strElapsed = kCalculating;
    g_qwStartSeconds = ReadClockSeconds();
}

void TickPhaseClock(int64_t* rate) {
    const int64_t now = ReadClockSeconds();
    g_qwNowSeconds = now;
    const int64_t start = g_qwStartSeconds.load();
    UpdateElapsedTime(start, now);
    UpdateRemainingTime(rate, g_qwProgressTotal.load(), g_qwProgressDone.load(), start, now);
}
