// What the filter dialogs read from their entries: sizes typed in kilobytes
// and a date range taken from two date pickers.
#pragma once
#include <cstdint>

// A size entry in kilobytes: decimal digits only, an empty text being 0.
// False at the first other character (a sign, a space, a decimal point).
// `bytes` receives the value times 1,024; an entry too large for that in
// 64 bits gives the largest signed 64-bit value, so that a huge upper bound
// still means "no upper bound" instead of wrapping into a small one.
bool ReadKilobyteEntry(const char* text, int64_t* bytes);

struct FilterDate {
    int year = 0, month = 0, day = 0;
};

// The dialogs' own ordering rule: the two dates are exchanged whole when the
// end year lies before the start year; no other order is enforced here.
void OrderDatesByYear(FilterDate& from, FilterDate& to);
