// CRC-32 (IEEE 802.3, reflected, as GPT headers and entry arrays use it).
#pragma once
#include <cstddef>
#include <cstdint>

namespace plm {
uint32_t Crc32(const void* data, size_t length, uint32_t crc = 0);
}
