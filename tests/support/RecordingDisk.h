// A disk in memory that writes down every request it is given, so a test can
// pin the exact order of requests a writer or a reader makes (whole ranges,
// sector-by-sector retries, read-modify-write of a partial sector) and what
// each one did. Faults: numbered requests that fail, a cap on how many bytes
// one request moves (answered as a success with the shorter count, the way a
// disk serves a request in part), and sectors that refuse writes or reads.
#pragma once
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/Device.h"

namespace tst {

// What the disk does to write requests, as a case table gives it.
struct RecordingWriteFaults {
    std::set<uint64_t> failRequests;  // write requests (from 1) that fail outright
    uint32_t mostBytes = 0;           // 0: a request moves all it asks for
    std::set<uint64_t> badWrites;     // sectors (of the disk's size) that refuse writes
    bool failBulk = false;            // every request of more than one sector fails outright
};

// What the disk does to read requests besides its unreadable sectors.
struct RecordingReadFaults {
    uint32_t mostBytes = 0;  // 0: a read moves all it asks for
    bool failBulk = false;   // every read of more than one sector fails outright
};

inline uint8_t RecordedPattern(uint64_t at) { return static_cast<uint8_t>(at * 13 % 241 + 3); }

class RecordingDisk : public plm::Device {
public:
    // `sector` is also the sector size the disk reports.
    explicit RecordingDisk(uint64_t size, uint32_t sector = 512) : bytes(size), m_sector(sector) {
        m_sectorBytes = sector;
        for (uint64_t i = 0; i < size; ++i) bytes[i] = RecordedPattern(i);
    }

    bool Seek(uint64_t offset) override {
        m_pos = offset;
        return Succeed();
    }
    // Each read is logged as "rOFFSET+LENGTH", with "!" or "=MOVED" as a write.
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override {
        *done = 0;
        log += "r" + std::to_string(m_pos) + "+" + std::to_string(length);
        const auto fail = [&](uint32_t error) {
            log += "! ";
            return Fail(error);
        };
        if (m_pos % m_sector || length % m_sector) return fail(plm::kErrInvalidParameter);
        if (m_pos >= bytes.size()) return fail(plm::kErrSectorNotFound);
        if (readFaults.failBulk && length > m_sector) return fail(plm::kErrCrc);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, bytes.size() - m_pos));
        if (readFaults.mostBytes && n > readFaults.mostBytes) n = readFaults.mostBytes;
        if (Overlaps(badReads, m_pos, n)) return fail(plm::kErrCrc);
        std::memcpy(buffer, bytes.data() + m_pos, n);
        *done = n;
        m_pos += n;
        log += n < length ? "=" + std::to_string(n) + " " : " ";
        return Succeed();
    }
    // Each request is logged as "OFFSET+LENGTH", then "!" when it failed or
    // "=MOVED" when it moved less than asked.
    bool Write(const void* buffer, uint32_t length, uint32_t* done) override {
        *done = 0;
        const uint64_t request = ++m_requests;
        log += std::to_string(m_pos) + "+" + std::to_string(length);
        const auto fail = [&](uint32_t error) {
            log += "! ";
            return Fail(error);
        };
        if (m_pos % m_sector || length % m_sector) return fail(plm::kErrInvalidParameter);
        if (m_pos >= bytes.size()) return fail(plm::kErrSectorNotFound);
        if (faults.failRequests.count(request)) return fail(plm::kErrWriteFault);
        if (faults.failBulk && length > m_sector) return fail(plm::kErrCrc);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, bytes.size() - m_pos));
        if (faults.mostBytes && n > faults.mostBytes) n = faults.mostBytes;
        if (Overlaps(faults.badWrites, m_pos, n)) return fail(plm::kErrCrc);
        std::memcpy(bytes.data() + m_pos, buffer, n);
        *done = n;
        m_pos += n;
        log += n < length ? "=" + std::to_string(n) + " " : " ";
        return Succeed();
    }
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override {
        return Fail(plm::kErrNotSupported);
    }

    // Write requests so far, refused ones included.
    uint64_t WriteRequests() const { return m_requests; }

    // True when no byte of [from, to) differs from the starting pattern.
    bool Untouched(uint64_t from, uint64_t to) const {
        for (uint64_t i = from; i < to && i < bytes.size(); ++i)
            if (bytes[i] != RecordedPattern(i)) return false;
        return true;
    }

    std::vector<uint8_t> bytes;
    std::string log;                    // every request, in order
    RecordingWriteFaults faults;
    std::set<uint64_t> badReads;        // sectors that refuse reads
    RecordingReadFaults readFaults;

private:
    bool Overlaps(const std::set<uint64_t>& sectors, uint64_t at, uint64_t n) const {
        if (n == 0) return false;
        auto it = sectors.lower_bound(at / m_sector);
        return it != sectors.end() && *it <= (at + n - 1) / m_sector;
    }

    uint32_t m_sector;
    uint64_t m_pos = 0;
    uint64_t m_requests = 0;
};

} // namespace tst
