/*
 * Appends a preview's bytes and zero holes to memory, and refuses any piece that would take the
 * copy past kLimit.
 */
#include "engine/PreviewCopy.h"

bool PreviewMemorySink::Put(const uint8_t* data, uint32_t length) {
    // Subtracting first keeps the check from overflowing. A refused piece adds nothing.
    if (length > kLimit - m_copy.bytes.size()) return false;
    m_copy.bytes.insert(m_copy.bytes.end(), data, data + length);
    return true;
}

bool PreviewMemorySink::PutZeros(uint64_t length) {
    if (length > kLimit - m_copy.bytes.size()) return false;
    m_copy.bytes.resize(m_copy.bytes.size() + static_cast<size_t>(length), 0);
    return true;
}
