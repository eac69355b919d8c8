// A pause that two routines of the NTFS volume tools make: n times it counts
// both tick counters up by one and waits 20 ms. Returns 1.
#pragma once
#include <cstdint>

int AdvanceProgressTicks(uint64_t n);
// The wait of one tick in milliseconds; tests set 0. Returns the old one.
uint32_t SetProgressTickPause(uint32_t milliseconds);
