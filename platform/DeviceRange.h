// Byte ranges of a device at any byte offset. A disk device takes only whole
// sectors at sector boundaries, while the on-disk formats name byte offsets
// (a FAT entry, an MFT record 3,072 bytes into the MFT, the private header of
// a dynamic disk): every reader goes through this one routine, which reads
// the sectors that cover a range and cuts the range out of them. Every
// engine's writes go through the one write beside it, whose rules for a
// request the disk refuses or serves in part are the writer's to choose.
#pragma once
#include <cstdint>
#include <functional>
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

// How a write reaches the disk.
enum class WritePasses {
    Sectors,        // one request per sector, from the first
    WholeThenAll,   // large requests; when one fails or moves less than asked,
                    // the whole range again, one sector at a time
    WholeThenRest,  // large requests; one that fails or moves less than asked
                    // is finished sector by sector from the first sector it
                    // did not move, and the requests go on after it
};

// A sector that the range covers only in part (its start or its end is off
// the sector grid).
enum class PartialSectors {
    Refused,     // the requests carry the range as given, for the disk to
                 // refuse; a sector-by-sector pass over a length that is not
                 // whole sectors moves nothing
    Merged,      // read, patched and written back: no byte outside the range changes
    ZeroPadded,  // the range starts on a sector; its last sector is written
                 // with zeros past the data
};

struct DeviceWriteRules {
    uint32_t unit = 512;             // the sector size: a nonzero multiple of 512
    uint32_t requestMax = 1u << 30;  // the most one large request moves (cut to whole sectors)
    WritePasses passes = WritePasses::WholeThenAll;
    PartialSectors partial = PartialSectors::Refused;
    // Called before each sector-by-sector pass that follows a failed large
    // request, with the disk's error for that request (0 when it moved less
    // than asked without one); false gives the write up there.
    std::function<bool(uint32_t error)> beforeRetry;
};

// Writes `length` bytes of `data` at byte `offset` by `rules`. True when the
// whole range was written; else *error gets the disk's error for the request
// that ended the write (0 when it moved less than asked without one), or
// kErrInvalidParameter for a range the rules refuse before any request.
// A length of 0 writes nothing and succeeds.
bool WriteDeviceRange(Device& device, uint64_t offset, const void* data, uint64_t length,
                      const DeviceWriteRules& rules, uint32_t* error = nullptr);

// Opens a disk or volume that a scan, preview or copy reads from; it is only
// ever read. On failure shows "Open device failed." and returns null.
std::unique_ptr<Device> OpenSourceDevice(const char* path);

// The first 512 bytes at byte `offset` of the source device `path` (opened as
// OpenSourceDevice does), read in 512-byte sectors or, on a disk of 4,096-byte
// sectors, which reads only whole sectors of its own, in those. The bytes read:
// 0 when the device does not open or gives nothing.
uint32_t ReadSourceSector(const char* path, uint64_t offset, uint8_t (&sector)[512]);

} // namespace plm
