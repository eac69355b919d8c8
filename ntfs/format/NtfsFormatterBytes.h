// Little-endian field access and SIDs for the formatter's builders, which
// write fixed layouts into buffers they sized themselves.
#pragma once
#include <cstdint>
#include <cstring>

namespace ntfsfmt {

template <typename T>
void Put(uint8_t* p, size_t at, T v) {
    std::memcpy(p + at, &v, sizeof v);
}
template <typename T>
T Get(const uint8_t* p, size_t at) {
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

// A SID of the NT authority (5) with one or two sub-authorities; its bytes.
inline uint32_t PutSid(uint8_t* p, uint32_t first, uint32_t second = 0) {
    p[0] = 1;
    p[1] = second ? 2 : 1;
    std::memset(p + 2, 0, 6);
    p[7] = 5;
    Put<uint32_t>(p, 8, first);
    if (second) Put<uint32_t>(p, 12, second);
    return second ? 16 : 12;
}

} // namespace ntfsfmt
