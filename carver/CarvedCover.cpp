/*
 * Keeps an ascending list of merged sector spans that carved files cover, so the scan can pass
 * over them. Cover adds a file's spans, leaving out sectors whose first byte falls in an unchecked
 * stretch, which needs that list ordered by start as Uncovered builds it. CoveredAt and
 * PastCovered look spans up by binary search, and Behind drops those the scan has passed.
 */
#include "carver/CarvedCover.h"

#include <algorithm>

#include "common/Globals.h"

std::vector<ByteSpan> CarvedCover::Uncovered(std::vector<ByteSpan> unchecked, const LaterCheck* later) {
    // With no later check the caller's list comes back as it is, so its order is the caller's.
    if (!later || later->Spans().empty()) return unchecked;
    unchecked.insert(unchecked.end(), later->Spans().begin(), later->Spans().end());
    std::sort(unchecked.begin(), unchecked.end(), [](const ByteSpan& a, const ByteSpan& b) { return a.from < b.from; });
    return unchecked;
}

uint64_t CarvedCover::Cover(uint64_t sector, uint64_t from, uint64_t skip, const std::vector<ByteSpan>& unchecked,
                            std::vector<Span>* added) {
    from = std::max(from, sector);
    // Skip is rounded up to whole sectors: a skip of one byte still covers the file's first
    // sector.
    const uint64_t end = sector + (skip + kSectorBytes - 1) / kSectorBytes;
    uint64_t goOn = from;
    // A sector is left to examine when its first byte lies in an unchecked
    // stretch: a file written over the data begins a sector.
    uint64_t at = from;
    auto add = [&](uint64_t to) {
        to = std::min(to, end);
        if (at >= to) return;
        // If a hole begins right at from, no span starts there and goOn stays from.
        if (at == from) goOn = to;
        if (added) added->push_back({at, to});
        auto it = std::lower_bound(m_covered.begin(), m_covered.end(), std::make_pair(at, uint64_t(0)));
        it = m_covered.insert(it, {at, to});
        // Spans that now touch or overlap are one.
        if (it != m_covered.begin()) --it;
        while (it + 1 != m_covered.end()) {
            if ((it + 1)->first <= it->second) {
                it->second = std::max(it->second, (it + 1)->second);
                m_covered.erase(it + 1);
            } else if (it->first > to) {
                break;
            } else {
                ++it;
            }
        }
    };
    for (const ByteSpan& span : unchecked) {
        // A byte span from 2·kSectorBytes+1 to 4·kSectorBytes leaves out only sector + 3, the one
        // sector whose first byte lies inside it.
        const uint64_t holeFrom = sector + (span.from + kSectorBytes - 1) / kSectorBytes;
        const uint64_t holeTo = sector + (span.to + kSectorBytes - 1) / kSectorBytes;
        if (holeTo <= at) continue;
        add(holeFrom);
        at = std::max(at, holeTo);
        if (at >= end) break;
    }
    add(end);
    return goOn;
}

bool CarvedCover::In(const std::vector<Span>& spans, uint64_t sector) {
    return std::any_of(spans.begin(), spans.end(),
                       [sector](const Span& s) { return sector >= s.first && sector < s.second; });
}

bool CarvedCover::CoveredAt(uint64_t sector) const {
    // This finds the first span that starts after sector; only the span before it can hold sector.
    auto it = std::upper_bound(m_covered.begin(), m_covered.end(), std::make_pair(sector, ~uint64_t(0)));
    return it != m_covered.begin() && sector < (it - 1)->second;
}

uint64_t CarvedCover::PastCovered(uint64_t sector) const {
    auto it = std::upper_bound(m_covered.begin(), m_covered.end(), std::make_pair(sector, ~uint64_t(0)));
    // Spans are apart, so the end of the span that holds sector is itself uncovered.
    return it != m_covered.begin() && sector < (it - 1)->second ? (it - 1)->second : sector;
}

void CarvedCover::Behind(uint64_t pos) {
    while (!m_covered.empty() && m_covered.front().second <= pos) m_covered.erase(m_covered.begin());
}
