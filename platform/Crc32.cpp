#include "platform/Crc32.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLM_CRC32_FOLDS 1
#endif

namespace plm {

namespace {

// kCrcTables[0] steps the register over one byte; kCrcTables[k] over a byte
// followed by k zero bytes, so that sixteen bytes take sixteen independent
// look-ups instead of a chain of sixteen.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;
constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The register (the CRC inverted) stepped over n bytes.
uint32_t TableStep(uint32_t reg, const uint8_t* p, size_t n) {
    const auto& t = kCrcTables;
    for (; n >= 16; p += 16, n -= 16) {
        const uint32_t a = LoadLe32(p) ^ reg, b = LoadLe32(p + 4), c = LoadLe32(p + 8), d = LoadLe32(p + 12);
        reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    for (; n > 0; ++p, --n) reg = t[0][(reg ^ *p) & 0xFF] ^ (reg >> 8);
    return reg;
}

#ifdef PLM_CRC32_FOLDS
// Folding with the carry-less multiply: four 128-bit lanes run over the data
// 64 bytes at a time, each lane multiplied forward by x^(4*128) mod P and
// added to the data 64 bytes on; the lanes are folded into one, the 128 bits
// to 32 and a Barrett reduction by P gives the register. Constants are the
// bit-reflected remainders x^n mod P, shifted left once for the reflection:
// n = 4*128+32 and 4*128-32 (four lanes), 128+32 and 128-32 (one lane),
// 64 (the last 64 bits), and floor(x^64 / P) with P itself for the Barrett
// step. n must be at least 64 and a multiple of 16.
#define PLM_FOLDS_WITH __attribute__((target("pclmul,sse4.1")))
PLM_FOLDS_WITH __m128i LoadLane(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }
// One lane folded 128 bits on by the distance `k` holds, added to `next`.
PLM_FOLDS_WITH __m128i FoldLane(__m128i lane, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00), hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

PLM_FOLDS_WITH uint32_t FoldStep(uint32_t reg, const uint8_t* p, size_t n) {
    const __m128i fourLanes = _mm_set_epi64x(0x1C6E41596LL, 0x154442BD4LL);
    const __m128i oneLane = _mm_set_epi64x(0x0CCAA009ELL, 0x1751997D0LL);
    const __m128i last64 = _mm_set_epi64x(0, 0x163CD6124LL);
    const __m128i barrett = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x0 = _mm_xor_si128(LoadLane(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = LoadLane(p + 16), x2 = LoadLane(p + 32), x3 = LoadLane(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = FoldLane(x0, fourLanes, LoadLane(p));
        x1 = FoldLane(x1, fourLanes, LoadLane(p + 16));
        x2 = FoldLane(x2, fourLanes, LoadLane(p + 32));
        x3 = FoldLane(x3, fourLanes, LoadLane(p + 48));
    }
    x0 = FoldLane(x0, oneLane, x1);
    x0 = FoldLane(x0, oneLane, x2);
    x0 = FoldLane(x0, oneLane, x3);
    for (; n >= 16; p += 16, n -= 16) x0 = FoldLane(x0, oneLane, LoadLane(p));
    // 128 bits to 64 (and 32 zero bits appended), then to 32.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(oneLane, x0, 0x01));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), last64, 0x00));
    // Barrett: the quotient by the reflected floor(x^64 / P), times P.
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, q), 1));
}
#endif

} // namespace

uint32_t Crc32ByTable(const void* data, size_t length, uint32_t crc) {
    return ~TableStep(~crc, static_cast<const uint8_t*>(data), length);
}

bool Crc32CanFold() {
#ifdef PLM_CRC32_FOLDS
    static const bool can = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return can;
#else
    return false;
#endif
}

uint32_t Crc32Folded(const void* data, size_t length, uint32_t crc) {
    auto* p = static_cast<const uint8_t*>(data);
    uint32_t reg = ~crc;
#ifdef PLM_CRC32_FOLDS
    if (length >= 64) {
        const size_t folded = length & ~size_t(15);
        reg = FoldStep(reg, p, folded);
        p += folded;
        length -= folded;
    }
#endif
    return ~TableStep(reg, p, length);
}

uint32_t Crc32(const void* data, size_t length, uint32_t crc) {
    // Below a few lanes' worth the tables are as quick.
    if (length >= 64 && Crc32CanFold()) return Crc32Folded(data, length, crc);
    return Crc32ByTable(data, length, crc);
}

} // namespace plm
