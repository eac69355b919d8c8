// Runlists (mapping pairs) of non-resident attributes, decoded into runs of
// clusters.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/ByteView.h"

// One decoded run: `length` clusters from `start`, or a sparse run (no
// offset bytes: no clusters, reads as zeros; start 0).
struct NtfsRun {
    uint64_t start = 0;
    uint64_t length = 0;
    bool sparse = false;
};

enum class NtfsRunlistEnd {
    End,      // a header byte 0 (or one that cannot start a run, such as 0xCC)
    Damaged,  // a run whose bytes lie outside the attribute
};

// Decodes mapping pairs that start `offset` bytes into `attribute`,
// appending to `runs`. Lengths and offsets of up to 8 bytes each, in 64
// bits; offsets are signed and relative to the previous run that has
// clusters, so the first run's offset is its absolute start cluster.
// `fieldBytes`, when given, is added the number of length and offset bytes
// of the runs decoded.
NtfsRunlistEnd DecodeNtfsRunlist(plm::ByteView attribute, uint64_t offset, std::vector<NtfsRun>& runs,
                                 uint64_t* fieldBytes = nullptr);

// The magnitude of a negative run offset: v becomes 16^k - v (modulo 2^64),
// k the number of significant hexadecimal digits of v (v = 0 counts as one).
// For an offset of L bytes with its top bit set that is 256^L - v. Returns 1.
int NegateRunOffset(uint64_t* v);
inline int NegateRunOffsetB(uint64_t* v) { return NegateRunOffset(v); }
inline int NegateRunOffsetC(uint64_t* v) { return NegateRunOffset(v); }
