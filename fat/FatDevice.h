// The disk the FAT engine reads and writes, and its transfers. Sector numbers
// are the device's own (bytes per sector below) and count from the start of
// the disk; the caller opens the disk and owns the record.
//
// A transfer succeeds only when every byte moved: a request that the disk
// cuts short is done again sector by sector, and what still fails is a
// failure (reads log why; writes log too and keep the system error in
// g_dwLastWriteError).
#pragma once
#include <cstdint>

namespace plm {
class Device;
}

struct FatDevice {
    plm::Device* hDisk;        // the open physical disk
    const char* szName;        // names the device in bounds messages; null: ""
    uint32_t dwBytesPerSector; // the unit of every sector number handed to the device
    uint64_t qwLength;         // the device's size in sectors
    uint32_t adwReserved[3];
    uint32_t dwBiosHeads;
    uint32_t dwBiosSectorsPerTrack;
};

// The largest sector the piecewise transfers take.
constexpr uint32_t kFatRawSectorLimit = 40960;

// Piece by piece, one sector of `sectorSize` bytes at a time, from byte
// `offset`; a last piece that is only part of a sector is read whole into a
// buffer of its own and cut, so nothing lands outside `buffer`. Returns the
// bytes moved, `count`, or 0 when a sector size is 0, not a multiple of 512
// or over 40,960, the count does not fit an int, or a piece fails (then
// `error` holds the system error, or 0 for a short piece).
int fat_raw_read_sectors(plm::Device* disk, uint64_t offset, void* buffer, uint64_t count, uint32_t* error,
                         uint32_t sectorSize);
int fat_raw_write_sectors(plm::Device* disk, uint64_t offset, const void* data, uint64_t count, uint32_t* error,
                          uint32_t sectorSize);

// `sectors` sectors of `sectorSize` bytes from sector `first` (in the
// device's sectors): one request, and when it does not move every byte, the
// range again in pieces of the device's sector size. Returns the bytes moved
// (all of them), or 0: a null device or buffer, a sector size that is no
// multiple of 512, a range past 64 bits or an int, or a failure, which a
// read logs by the system error (1006, 32, other: "Read sector error.").
int FatDeviceRead(const FatDevice* device, void* buffer, uint64_t first, uint64_t sectors, uint32_t sectorSize);
int FatDeviceWrite(const FatDevice* device, const void* data, uint64_t first, uint64_t sectors, uint32_t sectorSize);
