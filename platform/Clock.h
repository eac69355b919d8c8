// The local date and time, replaceable in tests.
#pragma once
#include <cstdint>
#include <functional>

namespace plm {

struct LocalTime {
    int year = 0, month = 0, day = 0;  // month 1-12, day 1-31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 0;                 // 0 = Sunday
};

LocalTime GetLocalTime();
// Tests: a source of readings; an empty function puts the system clock back.
void SetLocalTimeSource(std::function<LocalTime()> source);
// A file time (100-nanosecond units since 1601, UTC) as local date and time,
// converted the way the system converts file times for display. False (and
// `out` untouched) when the value cannot be converted.
bool FileTimeToLocal(uint64_t fileTime, LocalTime& out);
// Milliseconds from an arbitrary origin, for timeouts.
uint64_t TickMilliseconds();

} // namespace plm
