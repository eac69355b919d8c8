#include "ntfs/format/Lznt1.h"

#include <cstring>

#include "common/EngineLog.h"
#include "common/Globals.h"

namespace {

constexpr uint16_t kChunkCompressed = 0x8000;
constexpr uint16_t kChunkLengthMask = 0x0FFF;

int Overflow() {
    EngineLog("Failed. Returning -_EOVERFLOW.\n");
    g_ntfs_errno = kNtfsErrOverflow;
    return -1;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

int ntfs_decompress(uint8_t* dest, uint32_t destSize, const uint8_t* cb, uint32_t cbSize) {
    return Lznt1Expand(dest, destSize, cb, cbSize, nullptr);
}

int Lznt1Expand(uint8_t* dest, uint32_t destSize, const uint8_t* cb, uint32_t cbSize, uint32_t* used) {
    // Everything is tracked as positions inside the two buffers, so a hostile
    // header or token can make a position large but never make it point
    // outside: every use is checked against the buffer's end first.
    uint32_t in = 0, out = 0;
    uint32_t seen = 0;  // the bytes of cb looked at: a chunk's bytes count whole once it is taken
    int result = 0;
    for (;;) {
        if (in >= cbSize || cbSize - in < 2 || out >= destSize) break;
        const uint16_t header = Le16(cb + in);
        seen = in + 2;
        if (header == 0) break;
        const uint32_t chunkOut = out;
        if (destSize - out < kLznt1ChunkBytes || cbSize - in < 6) {
            result = Overflow();
            break;
        }
        const uint32_t chunkEnd = in + (header & kChunkLengthMask) + 3;
        if (chunkEnd > cbSize) {
            result = Overflow();
            break;
        }
        seen = chunkEnd;
        in += 2;
        if (!(header & kChunkCompressed)) {
            // A stored chunk: exactly one chunk's bytes follow its header.
            if (chunkEnd - in != kLznt1ChunkBytes) {
                result = Overflow();
                break;
            }
            std::memcpy(dest + out, cb + in, kLznt1ChunkBytes);
            in += kLznt1ChunkBytes;
            out += kLznt1ChunkBytes;
            continue;
        }

        const uint32_t chunkOutEnd = chunkOut + kLznt1ChunkBytes;
        bool failed = false;
        while (in < chunkEnd && out < chunkOutEnd && !failed) {
            uint8_t tag = cb[in++];
            for (int token = 0; token < 8 && in < chunkEnd && out < chunkOutEnd; ++token, tag >>= 1) {
                if (!(tag & 1)) {
                    dest[out++] = cb[in++];
                    continue;
                }
                // A back-reference: its split between offset and length
                // bits depends on how far into the chunk the output is.
                const uint32_t p = out - chunkOut;
                if (p == 0 || chunkEnd - in < 2) {
                    failed = true;
                    break;
                }
                unsigned lg = 0;
                for (uint32_t i = p - 1; i >= 0x10; i >>= 1) ++lg;
                const uint16_t pt = Le16(cb + in);
                in += 2;
                const uint32_t back = (pt >> (12 - lg)) + 1u;
                const uint32_t length = (pt & (0x0FFFu >> lg)) + 3u;
                if (back > p || length > chunkOutEnd - out) {
                    failed = true;
                    break;
                }
                // Forward byte by byte: an overlapping copy repeats the pattern.
                for (uint32_t k = 0; k < length; ++k, ++out) dest[out] = dest[out - back];
            }
        }
        if (failed) {
            result = Overflow();
            break;
        }
        // The chunk's data ended early: the rest of its output is zero.
        if (out < chunkOutEnd) std::memset(dest + out, 0, chunkOutEnd - out);
        out = chunkOutEnd;
        in = chunkEnd;
    }
    if (out < destSize) std::memset(dest + out, 0, destSize - out);
    if (used) *used = seen;
    return result;
}
