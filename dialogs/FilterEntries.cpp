/*
 * Turns kilobyte entries into byte counts that saturate instead of wrapping, and swaps a date
 * range whose end year precedes its start.
 */
#include "dialogs/FilterEntries.h"

#include <limits>
#include <utility>

bool ReadKilobyteEntry(const char* text, int64_t* bytes) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMaxKilobytes = kMax / 1024;
    int64_t kilobytes = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const int digit = *p - '0';
        // A digit that would pass kMaxKilobytes pins the value one above it; later digits keep it
        // pinned, and the result becomes kMax.
        kilobytes = kilobytes > (kMaxKilobytes - digit) / 10 ? kMaxKilobytes + 1 : kilobytes * 10 + digit;
    }
    *bytes = kilobytes > kMaxKilobytes ? kMax : kilobytes * 1024;
    return true;
}

void OrderDatesByYear(FilterDate& from, FilterDate& to) {
    if (to.year < from.year) std::swap(from, to);
}
