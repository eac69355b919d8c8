// Complete: includes what it uses, so it compiles alone.
#include "Counter.h"

int CountOf(const Counter& counter) { return static_cast<int>(counter.seen.size()); }
