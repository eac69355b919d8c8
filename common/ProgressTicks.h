// A pause that two routines of the NTFS volume tools make: n times it counts
// both tick counters up by one and waits 20 ms. Returns 1.
#pragma once
#include <cstdint>

int AdvanceProgressTicks(uint64_t n);
