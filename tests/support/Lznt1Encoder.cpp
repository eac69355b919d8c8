/*
 * Compresses data into LZNT1 chunks: Lznt1Compress cuts the input into 4,096-byte pieces,
 * CompressChunk matches each greedily against its own earlier bytes, and Lznt1Token packs each
 * match with the bit split that SplitBits gives for its position.
 */
#include "tests/support/Lznt1Encoder.h"

#include <algorithm>
#include <stdexcept>

namespace tst {

namespace {

constexpr uint32_t kChunk = 4096;

// Extra offset bits beyond 4 at position pos > 0: pos 1 to 16 give 0, 17 to 32 give 1, 33 to 64
// give 2; the length keeps 12 bits minus that.
unsigned SplitBits(uint32_t pos) {
    unsigned lg = 0;
    for (uint32_t i = pos - 1; i >= 0x10; i >>= 1) ++lg;
    return lg;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> CompressChunk(const uint8_t* p, uint32_t n) {
    std::vector<uint8_t> out;
    uint32_t pos = 0;
    while (pos < n) {
        const size_t tagAt = out.size();
        // Tag byte for at most the next eight items; bit t marks item t as a token.
        out.push_back(0);
        uint8_t tag = 0;
        for (int t = 0; t < 8 && pos < n; ++t) {
            uint32_t bestLen = 0, bestBack = 0;
            if (pos > 0) {
                const unsigned lg = SplitBits(pos);
                // A short window keeps the encoder quick; the decoder sees every split all the same.
                const uint32_t maxBack = std::min<uint32_t>({pos, 1u << (4 + lg), 512u});
                const uint32_t maxLen = std::min<uint32_t>((0x0FFFu >> lg) + 3, n - pos);
                for (uint32_t back = 1; back <= maxBack && bestLen < maxLen; ++back) {
                    uint32_t len = 0;
                    while (len < maxLen && p[pos + len] == p[pos + len - back]) ++len;
                    if (len > bestLen) bestLen = len, bestBack = back;
                }
            }
            if (bestLen >= 3) {
                tag |= static_cast<uint8_t>(1u << t);
                Put16(out, Lznt1Token(pos, bestBack, bestLen));
                pos += bestLen;
            } else {
                out.push_back(p[pos++]);
            }
        }
        out[tagAt] = tag;
    }
    return out;
}

} // namespace

uint16_t Lznt1Token(uint32_t pos, uint32_t back, uint32_t length) {
    const unsigned lg = SplitBits(pos);
    if (back < 1 || back > (1u << (4 + lg)) || length < 3 || length > (0x0FFFu >> lg) + 3)
        throw std::invalid_argument("token does not fit its position");
    // At pos 17 lg is 1, so back 5 and length 10 pack as (4 << 11) | 7 = 0x2007.
    return static_cast<uint16_t>(((back - 1) << (12 - lg)) | (length - 3));
}

std::vector<uint8_t> Lznt1Compress(const std::vector<uint8_t>& data, const Lznt1Options& options) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < data.size(); at += kChunk) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, data.size() - at));
        std::vector<uint8_t> packed;
        if (!options.storeAll) packed = CompressChunk(data.data() + at, n);
        // A chunk that compresses to 4,096 bytes or more is stored instead.
        if (options.storeAll || packed.size() >= kChunk) {
            // Stored chunks always hold a whole chunk; a short last one is padded with zeros.
            Put16(out, 0x3FFF);
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
            out.insert(out.end(), kChunk - n, 0);
        } else {
            Put16(out, Lznt1CompressedHeader(static_cast<uint32_t>(packed.size())));
            out.insert(out.end(), packed.begin(), packed.end());
        }
    }
    // Written whenever asked for, so empty input yields just these two bytes.
    if (options.endMarker) Put16(out, 0);
    return out;
}

} // namespace tst
