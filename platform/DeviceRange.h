// Byte ranges of a device at any byte offset. A disk device takes only whole
// sectors at sector boundaries, while the on-disk formats name byte offsets
// (a FAT entry, an MFT record 3,072 bytes into the MFT, the private header of
// a dynamic disk): every reader goes through this one routine, which reads
// the sectors that cover a range and cuts the range out of them. Its rules
// (DeviceReadRules) say what a request the disk fails or serves in part
// costs: the rest read sector by sector, each unreadable sector zero-filled
// and reported, so that a reader passes over it (its zeros are no end mark
// and no free entry), or all or nothing where a reader needs that. Every
// engine's writes go through the one write beside it, whose rules for a
// request the disk refuses or serves in part are the writer's to choose.
//
// Readers that still ask the device themselves, and why: the single-sector
// reads of a table or boot sector (disk/PartitionList.cpp,
// app/PartitionFullScan.cpp, the older engine/OldVolumeList.cpp that no path
// calls, and the disk map's own answers in platform/DriveQueries.cpp) ask for
// one sector, which reads or does not: there is nothing to finish sector by
// sector. The deep scan's length finders read here too (carver/DeviceWindow.*):
// a read that ends early tells them the device's end (their rules stop it at
// once), and one that fails elsewhere has its unreadable sectors named, which
// a finder passes over as gaps in the file.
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

// Reads `length` bytes at byte `offset` into `out` (what it does not read is
// left zero), in units of `unit` bytes (the sector size; 0 means 512), in
// large requests only (ReadPasses::Whole below): no sector of a failed
// request is read again. Returns the number of bytes read from `offset` on,
// as `rule` counts them; 0 when the unit is not a multiple of 512 or the
// range does not fit 64-bit offsets.
uint32_t ReadDeviceRange(Device& device, uint64_t offset, void* out, uint32_t length, uint32_t unit,
                         ShortRead rule = ShortRead::Prefix);

// All or nothing into a vector that is resized to `length`.
bool ReadDeviceRange(Device& device, uint64_t offset, uint32_t length, uint32_t unit, std::vector<uint8_t>& out);

// How a read reaches the disk. A disk fails a whole request for one sector it
// cannot read: the passes that read on sector by sector lose only that sector.
enum class ReadPasses {
    Whole,          // large requests only: the first that fails or reads less
                    // than asked ends the read
    Sectors,        // one request per sector, from the first
    WholeThenAll,   // large requests; when one fails or reads less than asked,
                    // the whole range again, one sector at a time
    WholeThenRest,  // large requests; one that fails or reads less than asked
                    // is finished sector by sector from the first sector it
                    // did not read, and the requests go on after it
};

// What a sector that does not read (whole) costs the read. Sectors are
// those of the grid of `unit`: a range that is not whole sectors is read
// through whole sectors and cut out of them.
enum class UnreadSectors {
    Skipped,   // zeros in its place, reported; the read goes on after it
    EndRead,   // the read ends there: the bytes before it count, the rest
               // stay zero (ShortRead::Prefix)
    FailRead,  // all or nothing: nothing counts and the buffer is all zeros
               // (ShortRead::None)
};

struct DeviceReadRules {
    uint32_t unit = 512;                  // the sector size: a nonzero multiple of 512
    uint32_t requestMax = 0xFFFFFFFFu;    // the most one large request reads (cut to
                                          // whole sectors); a range that is not whole
                                          // sectors goes through a buffer of at most 1 MiB
    ReadPasses passes = ReadPasses::WholeThenRest;
    UnreadSectors unread = UnreadSectors::Skipped;
    // Called before each sector-by-sector pass that follows a failed large
    // request, with the disk's error for that request (0 when it read less
    // than asked without one); false ends the read there, with what was read
    // before that request's gap (nothing with FailRead).
    std::function<bool(uint32_t error)> beforeRetry;
};

// What a read by rules did.
struct DeviceReadReport {
    uint64_t offset = 0, length = 0;  // the range asked for
    uint32_t unit = 512;
    // Bytes of the range that hold what the disk gave: with Skipped, all but
    // those of the unread sectors; with EndRead, those before the read ended;
    // with FailRead, all or none.
    uint64_t bytes = 0;
    // The read went through the range up to here (from its start): `length`
    // unless it ended early; nothing past it was read.
    uint64_t through = 0;
    // The disk's error for the request that ended the read, else for the
    // first sector that did not read; 0 when none failed or one read less
    // than asked without an error. kErrInvalidParameter for a range or rules
    // refused before any request.
    uint32_t error = 0;
    // The device byte offsets of the sectors a sector-by-sector request found
    // unreadable, ascending (with EndRead or FailRead, the one that ended the
    // read).
    std::vector<uint64_t> unread;

    bool Whole() const { return bytes == length; }
    // True when bytes [pos, pos + n) of the range (positions from its start,
    // as in `out`) were read: the read went through them and none lies in an
    // unread sector.
    bool Holds(uint64_t pos, uint64_t n = 1) const;
};

// Reads `length` bytes at byte `offset` into `out` (what it does not read is
// left zero) by `rules`. Unless the passes are Sectors, nothing is read
// sector by sector before a large request failed or read less than asked: a
// read that meets no fault costs what the large requests cost.
DeviceReadReport ReadDeviceRange(Device& device, uint64_t offset, void* out, uint64_t length,
                                 const DeviceReadRules& rules);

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
