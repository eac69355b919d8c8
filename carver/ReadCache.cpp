#include "carver/ReadCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The memory of the last cache that ended, for the next one.
std::atomic<uint8_t*> g_spare{nullptr};
std::atomic<size_t> g_spareBytes{0};

} // namespace

ReadCache::ReadCache(size_t bytes) {
    const size_t slots = bytes / kSlotBytes;
    if (slots == 0) return;
    const size_t wanted = slots * kSlotBytes;
    uint8_t* spare = g_spare.exchange(nullptr);
    if (spare && g_spareBytes.load() == wanted) {
        m_bytes = spare;
    } else {
        delete[] spare;
        m_bytes = new (std::nothrow) uint8_t[wanted];
        if (!m_bytes) return;
    }
    m_capacity = wanted;
    m_slots.resize(slots);
    m_free.reserve(slots);
    for (size_t k = slots; k > 0; --k) m_free.push_back(k - 1);
}

void ReadCache::Prepare(size_t bytes) {
    const size_t wanted = bytes / kSlotBytes * kSlotBytes;
    if (wanted == 0 || (g_spare.load() && g_spareBytes.load() == wanted)) return;
    uint8_t* memory = new (std::nothrow) uint8_t[wanted];
    if (!memory) return;
    volatile uint8_t* touch = memory;
    for (size_t at = 0; at < wanted; at += 4096) touch[at] = 0;
    g_spareBytes = wanted;
    delete[] g_spare.exchange(memory);
}

ReadCache::~ReadCache() {
    if (!m_bytes) return;
    g_spareBytes = m_capacity;
    delete[] g_spare.exchange(m_bytes);
}

ReadCache::Slot* ReadCache::Room(uint64_t at, Where::iterator& next) {
    size_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
        m_where.emplace_hint(next, at, index);
    } else {
        // The slot furthest behind the scan, else the one furthest ahead of
        // it, unless the new bytes lie further still. Its node serves again.
        auto victim = m_where.begin();
        if (victim->first + kSlotBytes > m_scanAt) {
            victim = std::prev(m_where.end());
            if (victim->first < at) return nullptr;
        }
        if (victim == next) ++next;
        Where::node_type node = m_where.extract(victim);
        index = node.mapped();
        node.key() = at;
        m_where.insert(next, std::move(node));
    }
    return &m_slots[index];
}

void ReadCache::Keep(uint64_t offset, const uint8_t* bytes, size_t n) {
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return;
    const uint64_t end = offset + n;
    // The slots of a run of bytes follow each other in the map.
    auto it = m_where.lower_bound(offset / kSlotBytes * kSlotBytes);
    for (uint64_t at = offset / kSlotBytes * kSlotBytes; at < end; at += kSlotBytes) {
        const uint32_t from = static_cast<uint32_t>((at > offset ? at : offset) - at);
        const uint32_t to = static_cast<uint32_t>((at + kSlotBytes < end ? at + kSlotBytes : end) - at);
        Slot* slot;
        if (it != m_where.end() && it->first == at) {
            slot = &m_slots[it->second];
            ++it;
            if (from >= slot->from && to <= slot->to) continue;
            if (from <= slot->to && to >= slot->from) {
                // Touching or overlapping what is kept: the run grows.
                slot->from = from < slot->from ? from : slot->from;
                slot->to = to > slot->to ? to : slot->to;
            } else {
                slot->from = from;
                slot->to = to;
            }
        } else {
            slot = Room(at, it);
            if (!slot) continue;
            slot->from = from;
            slot->to = to;
        }
        uint8_t* into = m_bytes + (slot - m_slots.data()) * kSlotBytes;
        std::memcpy(into + from, bytes + (at + from - offset), to - from);
    }
}

bool ReadCache::Take(uint64_t offset, uint8_t* out, size_t n) const {
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return false;
    const uint64_t end = offset + n;
    // Every slot first, so that nothing is copied for a range only partly kept.
    for (int pass = 0; pass < 2; ++pass) {
        auto it = m_where.find(offset / kSlotBytes * kSlotBytes);
        for (uint64_t at = offset / kSlotBytes * kSlotBytes; at < end; at += kSlotBytes, ++it) {
            const uint32_t from = static_cast<uint32_t>((at > offset ? at : offset) - at);
            const uint32_t to = static_cast<uint32_t>((at + kSlotBytes < end ? at + kSlotBytes : end) - at);
            if (pass == 0) {
                if (it == m_where.end() || it->first != at || m_slots[it->second].from > from ||
                    m_slots[it->second].to < to)
                    return false;
                continue;
            }
            std::memcpy(out + (at + from - offset), m_bytes + it->second * kSlotBytes + from, to - from);
        }
    }
    return true;
}

size_t ReadCache::TakeFront(uint64_t offset, uint8_t* out, size_t n) const {
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return 0;
    size_t taken = 0;
    auto it = m_where.find(offset / kSlotBytes * kSlotBytes);
    while (taken < n) {
        const uint64_t at = offset + taken;
        const uint64_t slotAt = at / kSlotBytes * kSlotBytes;
        if (it == m_where.end() || it->first != slotAt) break;
        const Slot& slot = m_slots[it->second];
        const uint32_t from = static_cast<uint32_t>(at - slotAt);
        if (slot.from > from || slot.to <= from) break;
        const size_t run = std::min<size_t>(n - taken, slot.to - from);
        std::memcpy(out + taken, m_bytes + it->second * kSlotBytes + from, run);
        taken += run;
        if (slot.to < kSlotBytes) break;
        ++it;
    }
    return taken;
}

size_t ReadCache::Unkept(uint64_t offset, size_t n) const {
    if (!m_bytes || n == 0 || offset > ~uint64_t(0) - n) return n;
    const uint64_t end = offset + n;
    for (auto it = m_where.lower_bound(offset / kSlotBytes * kSlotBytes); it != m_where.end() && it->first < end;
         ++it) {
        const Slot& slot = m_slots[it->second];
        const uint64_t from = std::max<uint64_t>(it->first + slot.from, offset);
        const uint64_t to = std::min<uint64_t>(it->first + slot.to, end);
        if (from < to) return static_cast<size_t>(from - offset);
    }
    return n;
}
