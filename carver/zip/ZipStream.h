#pragma once
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <new>

#include "carver/DeviceWindow.h"
#include "carver/zip/ZipRecords.h"

namespace zipfind {

// The decoder of one archive's entries, set up on the first one and reset
// for each after it (a jar may hold thousands).
class Inflater {
public:
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (m_ready) inflateEnd(&m_z);
    }
    // The decoder, ready for a new raw stream; null when it cannot be had.
    z_stream* Start() {
        if (m_ready) return inflateReset(&m_z) == Z_OK ? &m_z : nullptr;
        m_out.reset(new (std::nothrow) uint8_t[kInflatedChunk]);
        if (!m_out || inflateInit2(&m_z, -MAX_WBITS) != Z_OK) return nullptr;
        m_ready = true;
        return &m_z;
    }
    uint8_t* Out() const { return m_out.get(); }

private:
    z_stream m_z{};
    std::unique_ptr<uint8_t[]> m_out;
    bool m_ready = false;
};

struct DecodedStream {
    enum End { Ended, Broke, Gap, Undecodable } how = Broke;
    uint64_t stop = 0;            // where it ended, stopped decoding, or the unreadable sector it ran into
    uint64_t guess = kNowhere;    // the first run of free space or file start it took in
    uint64_t plain = 0;           // bytes decoded
    uint32_t crc = 0;             // their CRC-32
};

// Where the run of free space (zeros or 0xFF) that ends right before `at`
// begins (`at` when the byte before it is none or cannot be read), looking
// back no further than kSameRunLimit.
uint64_t RunBefore(DeviceWindow& w, uint64_t at);

// Decodes the raw deflate stream that starts at `from`, up to its end, a
// break, an unreadable sector, the device's end, the cap, or a run of
// kSameRunLimit equal bytes, noting the guesses it passes.
DecodedStream DecodeStream(DeviceWindow& w, Inflater& inflater, uint64_t from);

// What an entry's data, `bytes` of it at `dataAt`, holds: for a stored
// entry the bytes themselves, for a deflated one the stream they decode to,
// which must end exactly at their end. `whole` is false when they cannot be
// read whole (an unreadable sector) or do not decode so: no CRC can then be
// told of them.
struct DataProof {
    bool whole = false;
    uint64_t plain = 0;  // bytes of data (decoded)
    uint32_t crc = 0;    // their CRC-32
};
DataProof ProveData(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, uint64_t bytes, bool deflated);

} // namespace zipfind
