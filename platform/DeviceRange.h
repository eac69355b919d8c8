// Byte ranges of a device at any byte offset. A disk device takes only whole
// sectors at sector boundaries, while the on-disk formats name byte offsets
// (a FAT entry, an MFT record 3,072 bytes into the MFT, the private header of
// a dynamic disk): every reader goes through this one routine, which reads
// the sectors that cover a range and cuts the range out of them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace plm {

class Device;

// What a read that the device cuts short (the end of the device, a bad
// sector) gives back.
enum class ShortRead {
    Prefix,  // the bytes read before the gap, counted; the rest are zero
    None,    // all or nothing: 0 and all zeros unless every byte was read
};

// Reads `length` bytes at byte `offset` into `out` (zero-filled first), in
// units of `unit` bytes (the sector size; 0 means 512). Returns the number of
// bytes read from `offset` on, as `rule` counts them; 0 when the unit is not a
// multiple of 512 or the range does not fit 64-bit offsets.
uint32_t ReadDeviceRange(Device& device, uint64_t offset, void* out, uint32_t length, uint32_t unit,
                         ShortRead rule = ShortRead::Prefix);

// All or nothing into a vector that is resized to `length`.
bool ReadDeviceRange(Device& device, uint64_t offset, uint32_t length, uint32_t unit, std::vector<uint8_t>& out);

// Opens a disk or volume that a scan, preview or copy reads from; it is only
// ever read. On failure shows "Open device failed." and returns null.
std::unique_ptr<Device> OpenSourceDevice(const char* path);

} // namespace plm
