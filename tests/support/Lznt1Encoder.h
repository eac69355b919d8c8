// An LZNT1 encoder for tests: makes the compression blocks of NTFS-compressed
// files that generated volumes carry, and the inputs of the decoder's tests.
#pragma once
#include <cstdint>
#include <vector>

namespace tst {

struct Lznt1Options {
    bool storeAll = false;  // every chunk stored (header 0x3FFF), none compressed
    bool endMarker = true;  // a 0 header after the last chunk when there is room
};

// Compresses `data` chunk by chunk (4,096 bytes each; a chunk that would not
// shrink is stored). Back-references use the split of offset and length
// bits that the position in the chunk calls for.
std::vector<uint8_t> Lznt1Compress(const std::vector<uint8_t>& data, const Lznt1Options& options = {});

// The header of a compressed chunk whose bytes after the header number `payload`.
inline uint16_t Lznt1CompressedHeader(uint32_t payload) {
    return static_cast<uint16_t>(0xB000 | ((payload - 1) & 0x0FFF));
}
// A back-reference token at output position `pos` (> 0) of a chunk.
uint16_t Lznt1Token(uint32_t pos, uint32_t back, uint32_t length);

} // namespace tst
