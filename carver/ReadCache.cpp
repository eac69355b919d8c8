/*
 * Keeps recently read device bytes in slots of kSlotBytes. Each slot is tagged with its
 * slot-aligned device offset and records the kept bytes as at most kRuns sorted runs. An
 * open-addressing table of slot index plus one (0 empty) finds slots by offset, and Room picks a
 * slot to reuse, preferring one wholly behind the scan position. Keep splits a range at slot
 * bounds and records it; Take, TakeFront and Unkept answer whole, leading and first-kept queries.
 * The slot memory outlives each cache in a shared spare, which Prepare fills and touches ahead so
 * that a later cache of the same size starts without page faults.
 */
#include "carver/ReadCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// The memory of the last cache that ended, for the next one.
std::atomic<uint8_t*> g_spare{nullptr};
std::atomic<size_t> g_spareBytes{0};

} // namespace

// Without memory (no slot, too many slots, or a failed allocation) m_bytes stays null, and every
// call then does nothing or reports nothing kept.
ReadCache::ReadCache(size_t bytes) {
    const size_t slots = bytes / kSlotBytes;
    if (slots == 0 || slots >= (uint32_t(1) << 30)) return;
    const size_t wanted = slots * kSlotBytes;
    uint8_t* spare = g_spare.exchange(nullptr);
    // The spare is taken only when its size matches; otherwise it is freed, so at most one spare
    // block exists.
    if (spare && g_spareBytes.load() == wanted) {
        m_bytes = spare;
    } else {
        delete[] spare;
        m_bytes = new (std::nothrow) uint8_t[wanted];
        if (!m_bytes) return;
    }
    m_capacity = wanted;
    m_slots.resize(slots);
    // At most half full: a look meets few taken entries before a free one.
    size_t entries = 1;
    while (entries < 2 * slots) entries *= 2;
    // The table size is a power of two at least twice the slot count (3 slots give 8 entries), so
    // Home can mask and a probe always meets an empty entry.
    m_table.assign(entries, 0);
}

void ReadCache::Prepare(size_t bytes) {
    const size_t wanted = bytes / kSlotBytes * kSlotBytes;
    // Nothing to do when a spare of exactly this size already waits.
    if (wanted == 0 || (g_spare.load() && g_spareBytes.load() == wanted)) return;
    uint8_t* memory = new (std::nothrow) uint8_t[wanted];
    if (!memory) return;
    volatile uint8_t* touch = memory;
    // One write per 4096-byte page makes the system back each page now rather than on first use.
    for (size_t at = 0; at < wanted; at += 4096) touch[at] = 0;
    g_spareBytes = wanted;
    delete[] g_spare.exchange(memory);
}

ReadCache::~ReadCache() {
    if (!m_bytes) return;
    g_spareBytes = m_capacity;
    delete[] g_spare.exchange(m_bytes);
}

size_t ReadCache::Home(uint64_t at) const {
    // Multiplying the slot number by a large odd constant and dropping the low 20 bits spreads
    // neighbouring slots over the table.
    return static_cast<size_t>(((at / kSlotBytes) * 0x9E3779B97F4A7C15ull) >> 20) & (m_table.size() - 1);
}

const ReadCache::Slot* ReadCache::Find(uint64_t at) const {
    const size_t mask = m_table.size() - 1;
    // Linear probing ends at the first empty entry, which always exists because the table is at
    // most half full.
    for (size_t e = Home(at);; e = (e + 1) & mask) {
        const uint32_t entry = m_table[e];
        if (entry == 0) return nullptr;
        if (m_slots[entry - 1].at == at) return &m_slots[entry - 1];
    }
}

void ReadCache::Place(size_t index) {
    const size_t mask = m_table.size() - 1;
    size_t e = Home(m_slots[index].at);
    while (m_table[e] != 0) e = (e + 1) & mask;
    m_table[e] = static_cast<uint32_t>(index + 1);
}

// Precondition: a slot at `at` is placed, since the search has no stop at an empty entry.
// Backward-shift deletion keeps every later entry reachable from its home without tombstones.
void ReadCache::Unplace(uint64_t at) {
    const size_t mask = m_table.size() - 1;
    size_t e = Home(at);
    while (m_slots[m_table[e] - 1].at != at) e = (e + 1) & mask;
    // The entries after it that it pushed away from their home move back.
    for (size_t next = (e + 1) & mask; m_table[next] != 0; next = (next + 1) & mask) {
        const size_t home = Home(m_slots[m_table[next] - 1].at);
        // Movable when its home does not lie after the hole, on the way to it.
        const bool between = e <= next ? (home > e && home <= next) : (home > e || home <= next);
        if (between) continue;
        m_table[e] = m_table[next];
        e = next;
    }
    m_table[e] = 0;
}

ReadCache::Slot* ReadCache::Room(uint64_t at) {
    size_t index = m_taken;
    if (m_taken < m_slots.size()) {
        ++m_taken;
    } else {
        // The oldest slot the scan has passed: slots ahead of it are passed
        // over, to be taken when the scan comes to them. With none behind it
        // (a look past the scanned range), the oldest.
        index = m_slots.size();
        // m_noneBehindAt records a scan position at which a full sweep found no passed slot, so
        // the sweep is skipped at that same position.
        for (size_t k = 0; k < m_slots.size() && m_noneBehindAt != m_scanAt; ++k) {
            const size_t s = m_hand;
            m_hand = (m_hand + 1) % m_slots.size();
            if (m_slots[s].at + kSlotBytes <= m_scanAt) {
                index = s;
                break;
            }
        }
        if (index == m_slots.size()) {
            m_noneBehindAt = m_scanAt;
            index = m_hand;
            m_hand = (m_hand + 1) % m_slots.size();
        }
        // The victim leaves the table before it is retagged, so Find never returns its old bytes.
        Unplace(m_slots[index].at);
    }
    m_slots[index].at = at;
    Place(index);
    return &m_slots[index];
}

void ReadCache::Slot::Add(uint32_t from, uint32_t to) {
    // There is room for one more than kRuns, so the new run fits before the shortest is dropped.
    Run all[kRuns + 1];
    size_t n = 0;
    for (const Run& r : runs) {
        if (r.from == r.to) continue;
        // Touching runs merge: with [0,100) and [300,400), adding [100,300) leaves one run,
        // [0,400).
        if (r.from <= to && r.to >= from) {
            // Touching or overlapping: one run with the new one.
            from = std::min(from, r.from);
            to = std::max(to, r.to);
        } else {
            all[n++] = r;
        }
    }
    all[n++] = {from, to};
    if (n > kRuns) {
        size_t shortest = 0;
        // The last entry, the new run, is never dropped, so the bytes just kept stay recorded.
        for (size_t k = 1; k + 1 < n; ++k)
            if (all[k].to - all[k].from < all[shortest].to - all[shortest].from) shortest = k;
        std::copy(all + shortest + 1, all + n, all + shortest);
        --n;
    }
    std::sort(all, all + n, [](const Run& a, const Run& b) { return a.from < b.from; });
    for (size_t k = 0; k < kRuns; ++k) runs[k] = k < n ? all[k] : Run{};
}

void ReadCache::Keep(uint64_t offset, const uint8_t* bytes, size_t n) {
    // A range that would wrap past 2^64 is ignored; the same guard opens Take, TakeFront and
    // Unkept.
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return;
    const uint64_t end = offset + n;
    for (uint64_t at = offset / kSlotBytes * kSlotBytes; at < end; at += kSlotBytes) {
        // With offset kSlotBytes-10 and n 20, slot 0 gets [kSlotBytes-10, kSlotBytes) and the next
        // slot gets [0, 10).
        const uint32_t from = static_cast<uint32_t>((at > offset ? at : offset) - at);
        const uint32_t to = static_cast<uint32_t>((at + kSlotBytes < end ? at + kSlotBytes : end) - at);
        Slot* slot = const_cast<Slot*>(Find(at));
        if (slot) {
            const Run* r = slot->Holding(from);
            if (r && to <= r->to) continue;
        } else {
            slot = Room(at);
            // A reused slot forgets its old runs before the new one is recorded.
            for (Run& r : slot->runs) r = Run{};
        }
        slot->Add(from, to);
        uint8_t* into = m_bytes + (slot - m_slots.data()) * kSlotBytes;
        std::memcpy(into + from, bytes + (at + from - offset), to - from);
    }
}

bool ReadCache::Take(uint64_t offset, uint8_t* out, size_t n) const {
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return false;
    const uint64_t end = offset + n;
    // Every slot first, so that nothing is copied for a range only partly kept.
    for (int pass = 0; pass < 2; ++pass)
        for (uint64_t at = offset / kSlotBytes * kSlotBytes; at < end; at += kSlotBytes) {
            const uint32_t from = static_cast<uint32_t>((at > offset ? at : offset) - at);
            const uint32_t to = static_cast<uint32_t>((at + kSlotBytes < end ? at + kSlotBytes : end) - at);
            const Slot* slot = Find(at);
            if (pass == 0) {
                const Run* r = slot ? slot->Holding(from) : nullptr;
                // Returns false unless each piece lies in one run, leaving out untouched.
                if (!r || r->to < to) return false;
                continue;
            }
            // Find cannot fail here, because the first pass found every slot.
            std::memcpy(out + (at + from - offset), m_bytes + (slot - m_slots.data()) * kSlotBytes + from, to - from);
        }
    return true;
}

size_t ReadCache::TakeFront(uint64_t offset, uint8_t* out, size_t n) const {
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return 0;
    size_t taken = 0;
    while (taken < n) {
        const uint64_t at = offset + taken;
        const uint64_t slotAt = at / kSlotBytes * kSlotBytes;
        const Slot* slot = Find(slotAt);
        if (!slot) break;
        const uint32_t from = static_cast<uint32_t>(at - slotAt);
        const Run* r = slot->Holding(from);
        if (!r) break;
        const size_t run = std::min<size_t>(n - taken, r->to - from);
        std::memcpy(out + taken, m_bytes + (slot - m_slots.data()) * kSlotBytes + from, run);
        taken += run;
        // A run ending before the slot's end means the next byte is not kept.
        if (r->to < kSlotBytes) break;
    }
    return taken;
}

size_t ReadCache::Unkept(uint64_t offset, size_t n) const {
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return n;
    const uint64_t end = offset + n;
    for (uint64_t at = offset / kSlotBytes * kSlotBytes; at < end; at += kSlotBytes) {
        const Slot* slot = Find(at);
        if (!slot) continue;
        for (const Run& r : slot->runs) {
            const uint64_t from = std::max<uint64_t>(at + r.from, offset);
            const uint64_t to = std::min<uint64_t>(at + r.to, end);
            // Runs are sorted and slots are walked in order, so the first overlap found is the
            // earliest kept byte, and the result counts the bytes before it.
            if (from < to) return static_cast<size_t>(from - offset);
        }
    }
    return n;
}
