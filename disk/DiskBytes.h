// Byte ranges of a raw disk at any byte offset. A disk device takes only
// whole sectors at sector boundaries, so the range is read as the sectors
// that cover it and cut out of them; this lets the on-disk formats that name
// fixed byte offsets (the private header of a dynamic disk at byte 3,072, an
// MFT record 3,072 bytes into the MFT) be read on disks of any sector size.
#pragma once
#include <cstdint>
#include <vector>

namespace plm {
class Device;
}

// `out` receives `length` bytes; false (and all zeros) when any covering
// sector cannot be read, the sector size is unusable or the range does not
// fit 64-bit offsets.
bool ReadDiskBytes(plm::Device& device, uint64_t offset, uint32_t length, uint32_t bytesPerSector,
                   std::vector<uint8_t>& out);
