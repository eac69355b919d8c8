// Keys of the index tests: a $FILE_NAME value holding a name, and a 4-byte
// little-endian number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder/SparseImage.h"

namespace ntst {

inline std::vector<uint8_t> FileNameKey(const std::u16string& name) {
    std::vector<uint8_t> k(0x42 + 2 * name.size(), 0);
    k[0x40] = static_cast<uint8_t>(name.size());
    for (size_t i = 0; i < name.size(); ++i) tb::PutU16(k, 0x42 + 2 * i, name[i]);
    return k;
}

inline std::vector<uint8_t> Ulong(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

} // namespace ntst
