// Reading one MFT record from a device: the extent that holds it, the bytes
// (through a window of the $MFT kept between records when one is given) and
// the fix-up.
#pragma once
#include <cstdint>
#include <vector>

#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"

namespace plm {
class Device;
}

enum class MftRecordRead {
    Ok,          // a "FILE" record, fixed up
    NoExtent,    // the record number lies in no extent
    Unreadable,  // the device gave nothing
    NotFile,     // the bytes do not begin with "FILE"
    Damaged,     // a stride does not carry the sequence number (the sound strides are repaired)
};

// A window of the $MFT kept by a writer between files: the records of files
// walked one after another mostly lie side by side, and one read of 409,600
// bytes serves hundreds of them.
class MftRecordWindow {
public:
    // Copies `size` bytes at device byte `at` into `out`, from the window or
    // from a new window read there (no further than `limit`). False when the
    // bytes cannot all be read that way (the caller then reads them itself).
    bool Copy(plm::Device& device, uint64_t at, uint8_t* out, uint32_t size, uint32_t unit, uint64_t limit);

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_start = 0;
    uint32_t m_length = 0;
};

// Reads one record into `buffer` (record-size bytes) and applies its fix-up;
// through `window` when one is given. `extents` is the list's head record.
MftRecordRead ReadMftRecord(plm::Device& device, uint64_t partitionOffset, const MftExtent* extents,
                            const NtfsBootSector& boot, uint64_t record, uint8_t* buffer,
                            MftRecordWindow* window = nullptr);
