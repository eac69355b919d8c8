// The length finders of the carved formats, one per type (or family),
// defined in the format's own file beside its identification test
// (GetZipLength in Zip.cpp). Each type's row in engine/DeepTypeList.h names
// its finder, which carver/DeepFileType.cpp hooks into the type table.
//
// Every finder stores the file's length in bytes into *length (0: no file)
// and returns 2. Lengths are worked out in 64 bits and clamped, never
// wrapped; device finders never answer past the device's end where they
// have met it, and never read outside their buffers.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "carver/LengthFinder.h"
#include "engine/DeepTypeList.h"

// The finders of the carved types, from their rows in engine/DeepTypeList.h
// (a finder that measures several types is declared once per type).
// `Sector` finders measure from the sector in memory, `Device` finders by
// reading the device from the file's first sector on.
#define PALIMOR_DEEP_FINDER_Fixed(length)
#define PALIMOR_DEEP_FINDER_Sector(finder) int finder(plm::ByteView sector, uint32_t* length);
#define PALIMOR_DEEP_FINDER_Device(finder) int finder(plm::Device& device, uint64_t sectorOffset, uint32_t* length);
#define PALIMOR_DEEP_TYPE_FINDER(Name, code, ext, fileExt, slot, group, tree, page, signature, kind, finder, header) \
    PALIMOR_DEEP_FINDER_##kind(finder)
PALIMOR_DEEP_TYPES(PALIMOR_DEEP_TYPE_FINDER)
#undef PALIMOR_DEEP_TYPE_FINDER
#undef PALIMOR_DEEP_FINDER_Fixed
#undef PALIMOR_DEEP_FINDER_Sector
#undef PALIMOR_DEEP_FINDER_Device

// ---- Helpers the finders share -----------------------------------------------
// Lengths computed in 64 bits end up as the finders' 32-bit answer.
inline uint32_t ClampLength(uint64_t length) {
    return length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}
// A walk's next position: a 64-bit size from the disk that would wrap the
// sum leads past every cap instead of back to a record already passed.
inline uint64_t AddSaturated(uint64_t pos, uint64_t size) {
    return size > ~uint64_t(0) - pos ? ~uint64_t(0) : pos + size;
}

// The first byte `b` among the `n` bytes at `p`, or null. The C library's
// search is a byte-by-byte loop on some systems, and the finders search
// hundreds of megabytes for a signature's first byte: eight bytes at a time.
inline const uint8_t* FindByte(const uint8_t* p, size_t n, uint8_t b) {
    const uint8_t* const end = p + n;
    const uint64_t ones = 0x0101010101010101ull, pattern = ones * b;
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        v ^= pattern;
        if ((v - ones) & ~v & (ones << 7)) break;  // a byte of v is zero: `b` is among these eight
        p += 8;
    }
    for (; p < end; ++p)
        if (*p == b) return p;
    return nullptr;
}

// The first position among the `n` at `p` where "PK" begins (the byte after
// the last position must be readable), or null. Every record's signature
// begins so; in random or compressed data a 'P' comes every 256 bytes, and
// stopping at each of them cost a search more than reading the bytes did.
inline const uint8_t* FindPkPair(const uint8_t* p, size_t n) {
    const uint8_t* const end = p + n;
#if defined(__SSE2__)
    // Every 64-bit processor has SSE2; the 32-bit program is built without
    // it and takes the byte loop.
    const __m128i pp = _mm_set1_epi8('P'), kk = _mm_set1_epi8('K');
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, pp), _mm_cmpeq_epi8(next, kk))));
        if (mask) return p + std::countr_zero(mask);
    }
#endif
    for (; p < end; ++p)
        if (p[0] == 'P' && p[1] == 'K') return p;
    return nullptr;
}

// The number of used entries at the start of the compound-file FAT sector at
// `byteOffset` (0 to 128): the index of the first free entry. 0 when the
// sector cannot be read.
uint32_t CountUsedOleFatEntries(plm::Device& device, uint64_t byteOffset);

// True when `bytes` start with an MPEG audio frame header that a second
// frame of the same stream follows, both within `bytes`: a frame sync that
// is more than two bytes of chance.
bool MpegFramesFollow(plm::ByteView bytes);
