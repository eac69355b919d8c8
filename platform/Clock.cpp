/*
 * Gives the local date and time from either a source function set for tests or the Windows clock.
 * It also converts file times to local time and counts milliseconds from the performance counter.
 * The source is state shared across threads, guarded by g_clockLock.
 */
#include "platform/Clock.h"

#include <windows.h>

#include <mutex>

namespace plm {

namespace {
std::mutex g_clockLock;
std::function<LocalTime()> g_clockSource;

LocalTime FromSystemTime(const SYSTEMTIME& st) {
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    t.dayOfWeek = st.wDayOfWeek;
    return t;
}
} // namespace

LocalTime GetLocalTime() {
    // Copied under the lock and called outside it, so a source that itself calls
    // SetLocalTimeSource cannot deadlock.
    std::function<LocalTime()> source;
    {
        std::lock_guard<std::mutex> lock(g_clockLock);
        source = g_clockSource;
    }
    if (source) return source();
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return FromSystemTime(st);
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
    std::lock_guard<std::mutex> lock(g_clockLock);
    g_clockSource = std::move(source);
}

bool FileTimeToLocal(uint64_t fileTime, LocalTime& out) {
    FILETIME utc, local;
    utc.dwLowDateTime = static_cast<DWORD>(fileTime);
    utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SYSTEMTIME st;
    // out is assigned only after both conversions succeed.
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return false;
    out = FromSystemTime(st);
    return true;
}

uint64_t TickMilliseconds() {
    // The frequency is read once, on the first call.
    static const int64_t freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the remainder are scaled separately so that now * 1000 cannot overflow:
    // frequency 10,000,000 and count 25,000,000 give 2 * 1000 + 5,000,000 * 1000 / 10,000,000 =
    // 2500.
    return static_cast<uint64_t>(now.QuadPart / freq * 1000 + now.QuadPart % freq * 1000 / freq);
}

} // namespace plm
