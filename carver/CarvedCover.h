// The sectors of carved files that the deep scan passes over: as far as a
// file's finder confirmed its structure, but not the stretches that only
// that structure spans, which no check of the file's own data covers (a file
// written over them begins a sector there, and is carved too). Positions are
// the scan's (sectors from the range's first).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "carver/DeviceWindow.h"

class CarvedCover {
public:
    using Span = std::pair<uint64_t, uint64_t>;  // scan positions [first, second)

    // What of a carved file the scan examines: the stretches no check
    // covers, and those a check may prove later (ordered by start).
    static std::vector<ByteSpan> Uncovered(std::vector<ByteSpan> unchecked, const LaterCheck* later);

    // Covers the sectors of a file that begins at scan position `sector`:
    // from `from` on, as far as its finder confirmed its structure (`skip`
    // bytes), but those that start in a stretch of `unchecked`. With
    // `added`, the spans covered. Returns where the scan may go on from
    // `from`.
    uint64_t Cover(uint64_t sector, uint64_t from, uint64_t skip, const std::vector<ByteSpan>& unchecked,
                   std::vector<Span>* added = nullptr);
    bool CoveredAt(uint64_t sector) const;
    // True when scan position `sector` lies in one of `spans`.
    static bool In(const std::vector<Span>& spans, uint64_t sector);
    // The first sector from `sector` on that no carved file covers.
    uint64_t PastCovered(uint64_t sector) const;
    // What lies behind the scan is covered no more.
    void Behind(uint64_t pos);

private:
    // Ascending, apart.
    std::vector<Span> m_covered;
};
