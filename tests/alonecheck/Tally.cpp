// Leans on its neighbour: in a batch after Counter.cpp it compiles, alone it
// does not know Counter. The check must name this file.
int TallyOf(const Counter& counter) { return static_cast<int>(counter.seen.size()) + 1; }
