// The disk the FAT engine reads and writes, and the two transfers that every
// sector of the engine goes through. The caller builds the record and owns
// it and the open disk behind it.
//
// A transfer succeeds only when every byte moved. A bulk request that the
// disk serves only in part (or refuses) is finished sector by sector; when a
// sector still does not move, the transfer fails with 0 and is logged, so a
// half-read FAT or a half-written boot sector is never taken for a success.
#pragma once
#include <cstdint>

namespace plm {
class Device;
}

// Sector sizes the sector-by-sector transfers take (their piece buffer).
constexpr uint32_t kFatMaxSectorBytes = 40960;

struct FatDevice {
    plm::Device* hDisk;          // the open physical disk
    char szName[64];             // names the disk in the bounds messages; may be empty
    uint32_t nBytesPerSector;    // the unit of every sector number handed to the disk
    uint64_t qwLength;           // the disk's size in sectors; a region must end below it
    uint32_t adwReserved[3];     // 0
    uint32_t nBiosHeads;         // read only when a file system is created
    uint32_t nBiosSectorsPerTrack;
};

// Fills a device record for `disk` (the other fields 0).
void fat_device_init(FatDevice* device, plm::Device* disk, const char* name, uint32_t bytesPerSector,
                     uint64_t lengthSectors);

// Sector by sector at a byte offset, in pieces of `sectorSize` bytes (a
// nonzero multiple of 512, at most kFatMaxSectorBytes). Answers `byteCount`,
// or 0 when a piece did not move whole; *error (reads) gets the disk's error.
// A read count that is no whole number of sectors reads its last sector into
// a piece buffer and copies only what fits; a write of such a count is
// refused, since it would write bytes the caller never gave.
uint64_t fat_raw_read_sectors(plm::Device* handle, uint64_t byteOffset, void* buffer, uint64_t byteCount,
                              uint32_t* error, uint32_t sectorSize);
uint64_t fat_raw_write_sectors(plm::Device* handle, uint64_t byteOffset, const void* data, uint64_t byteCount,
                               uint32_t sectorSize, uint32_t* error = nullptr);

// `sectorCount` sectors from `firstSector` of the whole disk (the device's
// bytes per sector place them; every caller passes the device's own bytes per
// sector as `sectorSize`). Answers the bytes moved, sectorCount x sectorSize,
// or 0 on failure. A failed read logs "Read sector error." (or the text of a
// sharing violation or of a volume changed underneath); a failed write logs
// "Write sector error." (or the same two texts) and leaves the disk's error
// in g_dwLastWriteError.
uint64_t FatDeviceRead(const FatDevice* device, void* buffer, uint64_t firstSector, uint64_t sectorCount,
                       uint32_t sectorSize);
uint64_t FatDeviceWrite(const FatDevice* device, const void* data, uint64_t firstSector, uint64_t sectorCount,
                        uint32_t sectorSize);
