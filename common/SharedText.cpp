/*
 * Holds one string behind a mutex so threads can replace, extend, clear and read it whole. Each
 * call locks for its whole action, so a reader never sees a half-written text.
 */
#include "common/SharedText.h"

void SharedText::Set(std::string_view text) {
    // Build the new value outside the lock so that readers wait only for the swap.
    std::string next(text);
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.swap(next);
}

void SharedText::Clear() {
    // The old text is declared before the lock, so it is freed after the lock is released.
    std::string old;
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.swap(old);
}

void SharedText::Append(std::string_view text) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Appending under the lock keeps two writers' pieces from interleaving.
    m_text.append(text);
}

std::string SharedText::Get() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so a later Set does not change text the caller holds.
    return m_text;
}

bool SharedText::Empty() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text.empty();
}

size_t SharedText::Length() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text.size();
}

bool SharedText::Equals(std::string_view text) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text == text;
}
