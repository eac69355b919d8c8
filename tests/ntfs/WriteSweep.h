// What the NTFS tools' failed-write sweeps share: the volume of many files
// they rewrite, and which write requests of a run they refuse.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/builder/NtfsVolume.h"

namespace writesweep {

// Bytes that differ from file to file and from cluster to cluster, so a
// cluster copied to the wrong place shows.
inline std::vector<uint8_t> Fill(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = static_cast<uint8_t>(x);
    }
    return b;
}

// Three folders of a hundred files each: small and larger ones, every third
// in four fragments, every fourth with a long name, some resident.
inline void FillMany(tb::NtfsVolume& v) {
    for (int f = 0; f < 3; ++f) {
        const uint64_t folder = v.AddFolder(tb::NtfsVolume::kRoot, "Folder " + std::to_string(f));
        for (int i = 0; i < 100; ++i) {
            const int n = f * 100 + i;
            tb::NtfsEntryOptions o;
            size_t size = 1500 + size_t(n % 7) * 2900;
            if (n % 10 == 9) {
                o.layout = tb::NtfsLayout::Resident;
                size = 300;
            } else if (n % 3 == 0) {
                o.layout = tb::NtfsLayout::Fragmented;
                o.fragments = 4;
                size = 4 * 4096 + 100;
            } else {
                o.layout = tb::NtfsLayout::Contiguous;
            }
            const std::string name = n % 4 == 0 ? "a rather long file name, number " + std::to_string(n) + ".data"
                                                : "F" + std::to_string(n) + ".BIN";
            v.AddFile(folder, name, Fill(size, uint32_t(1000 + n)), o);
        }
    }
}

// Which write requests of a tool's run a sweep refuses: every one of the
// first and last `ends` (where the metadata is written), and `middle` more
// spread evenly over the rest (the data copied in between).
inline std::set<uint64_t> Points(uint64_t writes, uint64_t ends, uint64_t middle) {
    std::set<uint64_t> k;
    for (uint64_t i = 1; i <= writes && i <= ends; ++i) k.insert(i);
    for (uint64_t i = 0; i < ends && i < writes; ++i) k.insert(writes - i);
    for (uint64_t i = 1; i <= middle; ++i) k.insert(1 + writes * i / (middle + 1));
    return k;
}

} // namespace writesweep
