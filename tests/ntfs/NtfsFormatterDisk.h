// A disk in memory for the formatter's tests: every byte starts as a known
// pattern, writes land in it, and chosen sectors (or every request longer
// than one sector) refuse to be written.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ProgressTicks.h"
#include "platform/Device.h"

namespace ntfsfmt {

// Formats in tests skip the 20 ms wait of each progress tick (the ticks
// still count) while one of these lives.
struct QuickTicks {
    QuickTicks() : old(SetProgressTickPause(0)) {}
    ~QuickTicks() { SetProgressTickPause(old); }
    QuickTicks(const QuickTicks&) = delete;
    QuickTicks& operator=(const QuickTicks&) = delete;
    uint32_t old;
};

inline uint8_t PatternAt(uint64_t at) { return static_cast<uint8_t>(at * 7 % 251 + 1); }

class MemoryDisk : public plm::Device {
public:
    explicit MemoryDisk(uint64_t size) : bytes(size) {
        for (uint64_t i = 0; i < size; ++i) bytes[i] = PatternAt(i);
    }
    bool Seek(uint64_t offset) override {
        m_pos = offset;
        return Succeed();
    }
    bool Read(void* buffer, uint32_t length, uint32_t* done) override {
        *done = 0;
        if (m_pos >= bytes.size()) return Fail(plm::kErrSectorNotFound);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, bytes.size() - m_pos));
        std::memcpy(buffer, bytes.data() + m_pos, n);
        *done = n;
        m_pos += n;
        return Succeed();
    }
    bool Write(const void* buffer, uint32_t length, uint32_t* done) override {
        *done = 0;
        ++writes;
        if (length > 512 && failBulk) return Fail(plm::kErrCrc);
        if (m_pos + length > bytes.size() || (m_pos / 512 <= badLast && (m_pos + length - 1) / 512 >= badFirst))
            return Fail(plm::kErrCrc);
        std::memcpy(bytes.data() + m_pos, buffer, length);
        *done = length;
        m_pos += length;
        return Succeed();
    }
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override {
        return Fail(plm::kErrNotSupported);
    }
    // True when no byte of [from, to) differs from the pattern.
    bool Untouched(uint64_t from, uint64_t to) const {
        for (uint64_t i = from; i < to; ++i)
            if (bytes[i] != PatternAt(i)) return false;
        return true;
    }

    std::vector<uint8_t> bytes;
    int writes = 0;
    bool failBulk = false;
    uint64_t badFirst = UINT64_MAX, badLast = 0;  // sectors that refuse writes

private:
    uint64_t m_pos = 0;
};

} // namespace ntfsfmt
