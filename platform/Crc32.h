// CRC-32 of ZIP, zlib, PNG and GPT (IEEE 802.3, reflected polynomial
// 0xEDB88320), chained as zlib's crc32 is: the CRC of a and b together is
// Crc32(b, nb, Crc32(a, na)).
#pragma once
#include <cstddef>
#include <cstdint>

namespace plm {

// At memory speed: the deep scan runs it over whole disks. Folds with the
// processor's carry-less multiply where it has one, else slice-by-16 tables.
uint32_t Crc32(const void* data, size_t length, uint32_t crc = 0);

// The two ways behind Crc32, for the tests and the bench to compare. The
// folding one may be called only where Crc32CanFold().
uint32_t Crc32ByTable(const void* data, size_t length, uint32_t crc = 0);
uint32_t Crc32Folded(const void* data, size_t length, uint32_t crc = 0);
bool Crc32CanFold();

} // namespace plm
