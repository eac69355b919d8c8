// Which write requests of a tool's run a sweep refuses: every one of the
// first and last `ends` (where the metadata is written), and `middle` more
// spread evenly over the rest (the data copied in between).
#pragma once
#include <cstdint>
#include <set>

namespace writesweep {

inline std::set<uint64_t> Points(uint64_t writes, uint64_t ends, uint64_t middle) {
    std::set<uint64_t> k;
    for (uint64_t i = 1; i <= writes && i <= ends; ++i) k.insert(i);
    for (uint64_t i = 0; i < ends && i < writes; ++i) k.insert(writes - i);
    for (uint64_t i = 1; i <= middle; ++i) k.insert(1 + writes * i / (middle + 1));
    return k;
}

} // namespace writesweep
