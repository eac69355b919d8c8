// A disk held in memory, so that a test can change its bytes between
// mounts or counts: reads of the bad range fail, writes are counted and
// refused.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Device.h"

namespace ntfsmt {

class MemoryDisk : public plm::Device {
public:
    explicit MemoryDisk(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    bool Seek(uint64_t offset) override {
        m_pos = offset;
        return Succeed();
    }
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override {
        *done = 0;
        if (m_pos >= bytes.size()) return Fail(plm::kErrSectorNotFound);
        if (m_pos < badTo && badFrom < m_pos + length) return Fail(plm::kErrCrc);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, bytes.size() - m_pos));
        std::memcpy(buffer, bytes.data() + m_pos, n);
        *done = n;
        m_pos += n;
        return Succeed();
    }
    bool Write(const void*, uint32_t, uint32_t*) override {
        ++writes;
        return Fail(plm::kErrWriteProtect);
    }
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override {
        return Fail(plm::kErrNotSupported);
    }

    std::vector<uint8_t> bytes;
    uint64_t badFrom = UINT64_MAX, badTo = 0;
    int writes = 0;

private:
    uint64_t m_pos = 0;
};

} // namespace ntfsmt
