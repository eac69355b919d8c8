/*
 * Keeps cluster bits in pages of 32,768 made only on insert: Insert goes through Page, which finds
 * or makes a page and remembers the last one used, while Contains only looks pages up and never
 * makes one.
 */
#include "fat/format/ClusterSet.h"

#include <new>

uint64_t* ClusterSet::Page(uint64_t index) {
    if (index == m_lastIndex) return m_lastPage;
    auto& page = m_pages[index];
    if (!page) {
        page.reset(new (std::nothrow) uint64_t[kPageBits / 64]());
        if (!page) {
            // Erasing the empty slot keeps a null page out of the map, which Contains would
            // otherwise index.
            m_pages.erase(index);
            m_failed = true;
            return nullptr;
        }
    }
    m_lastIndex = index;
    m_lastPage = page.get();
    return m_lastPage;
}

bool ClusterSet::Insert(uint64_t cluster) {
    const uint64_t bit = cluster % kPageBits;
    uint64_t* page = Page(cluster / kPageBits);
    if (!page) return false;
    uint64_t& word = page[bit / 64];
    const uint64_t mask = uint64_t(1) << (bit % 64);
    if (word & mask) return false;
    word |= mask;
    ++m_count;
    return true;
}

bool ClusterSet::Contains(uint64_t cluster) const {
    auto it = m_pages.find(cluster / kPageBits);
    if (it == m_pages.end()) return false;
    const uint64_t bit = cluster % kPageBits;
    return (it->second[bit / 64] >> (bit % 64)) & 1;
}
