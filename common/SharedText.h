// A text that one thread publishes and others read, such as the phase line
// and the time texts of the progress dialogs. Every write replaces (or
// extends) the text under one small lock, so a reader always gets a whole
// value, never half of an old one and half of a new one.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

class SharedText {
public:
    SharedText() = default;
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    void Set(std::string_view text);
    SharedText& operator=(std::string_view text) {
        Set(text);
        return *this;
    }
    void Clear();
    void Append(std::string_view text);

    std::string Get() const;
    bool Empty() const;
    size_t Length() const;
    bool Equals(std::string_view text) const;

private:
    mutable std::mutex m_lock;
    std::string m_text;
};
