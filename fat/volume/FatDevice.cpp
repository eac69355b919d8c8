#include "fat/volume/FatDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/BoundedText.h"
#include "common/EngineLog.h"
#include "common/Globals.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// One bulk request moves at most this much, so a long transfer (a whole FAT)
// needs no single request larger than the device layer takes.
constexpr uint64_t kBulkBytes = 8u << 20;
constexpr uint32_t kErrVolumeChanged = 1006;

bool SectorSizeOk(uint32_t size) { return size != 0 && size % 512 == 0; }

// The error of a piece that did not move whole: the disk's, or end of file
// when the disk answered a short count without one.
uint32_t PieceError(const plm::Device& disk) { return disk.LastError() ? disk.LastError() : plm::kErrHandleEof; }

void LogTransferError(uint32_t error, bool write) {
    if (error == kErrVolumeChanged)
        EngineLog("The volume for a file has been externally altered so that the opened file is no longer valid.");
    else if (error == plm::kErrSharingViolation)
        EngineLog("The process cannot access the file because it is being used by another process.");
    else
        EngineLog(write ? "Write sector error." : "Read sector error.");
}

// A piece-by-piece transfer: `byteCount` bytes at `byteOffset`, each piece one
// request of `sectorSize` bytes. Pieces must fit 64-bit offsets.
bool RawRangeOk(plm::Device* handle, uint64_t byteOffset, uint64_t byteCount, uint32_t sectorSize) {
    if (!handle || sectorSize == 0 || sectorSize % 512 || sectorSize > kFatMaxSectorBytes) return false;
    const uint64_t rounded = (byteCount + sectorSize - 1) / sectorSize * sectorSize;
    return byteCount <= UINT64_MAX - sectorSize && rounded <= UINT64_MAX - byteOffset && byteCount <= SIZE_MAX;
}

// Both device transfers (a read into `into`, or a write of `from`): bulk
// requests, each finished sector by sector from the first sector it did not
// move. Answers the bytes moved (all) or 0, with the disk's error in *error.
uint64_t Transfer(const FatDevice* device, uint8_t* into, const uint8_t* from, uint64_t firstSector,
                  uint64_t sectorCount, uint32_t sectorSize, uint32_t* error) {
    const bool write = from != nullptr;
    *error = plm::kErrInvalidParameter;
    plm::Device* disk = device->hDisk;
    const uint32_t unit = device->nBytesPerSector;
    // A device without a sector size would put every sector at byte 0.
    if (!disk || !SectorSizeOk(unit) || sectorSize == 0) return 0;
    uint64_t offset = 0, bytes = 0, end = 0;
    if (__builtin_mul_overflow(firstSector, uint64_t(unit), &offset) ||
        __builtin_mul_overflow(sectorCount, uint64_t(sectorSize), &bytes) ||
        __builtin_add_overflow(offset, bytes, &end) || bytes > SIZE_MAX || bytes == 0)
        return 0;
    const uint64_t pieceMax = std::max<uint64_t>(sectorSize, kBulkBytes / sectorSize * sectorSize);
    for (uint64_t done = 0; done < bytes;) {
        const uint32_t n = static_cast<uint32_t>(std::min(pieceMax, bytes - done));
        uint32_t moved = 0;
        const bool whole = write ? disk->WriteAt(offset + done, from + done, n, &moved)
                                 : (moved = plm::ReadDeviceRange(*disk, offset + done, into + done, n, unit)) == n;
        if (!whole) {
            const uint64_t at = done + std::min(moved, n) / unit * unit;
            const uint64_t rest = done + n - at;
            const uint64_t again = write ? fat_raw_write_sectors(disk, offset + at, from + at, rest, unit, error)
                                         : fat_raw_read_sectors(disk, offset + at, into + at, rest, error, unit);
            if (again != rest) {
                if (*error == 0) *error = plm::kErrInvalidParameter;
                return 0;
            }
        }
        done += n;
    }
    *error = 0;
    return bytes;
}

} // namespace

void fat_device_init(FatDevice* device, plm::Device* disk, const char* name, uint32_t bytesPerSector,
                     uint64_t lengthSectors) {
    if (!device) return;
    std::memset(device, 0, sizeof *device);
    device->hDisk = disk;
    CopyBoundedText(device->szName, sizeof device->szName, name);
    device->nBytesPerSector = bytesPerSector;
    device->qwLength = lengthSectors;
}

uint64_t fat_raw_read_sectors(plm::Device* handle, uint64_t byteOffset, void* buffer, uint64_t byteCount,
                              uint32_t* error, uint32_t sectorSize) {
    if (error) *error = 0;
    if (!buffer || !RawRangeOk(handle, byteOffset, byteCount, sectorSize)) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint64_t at = 0; at < byteCount; at += sectorSize) {
        // The last piece of an uneven count is read as a whole sector aside,
        // and only what fits is copied: nothing lands past the caller's buffer.
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(sectorSize, byteCount - at));
        if (plm::ReadDeviceRange(*handle, byteOffset + at, out + at, want, sectorSize, plm::ShortRead::None) != want) {
            if (error) *error = PieceError(*handle);
            return 0;
        }
    }
    return byteCount;
}

uint64_t fat_raw_write_sectors(plm::Device* handle, uint64_t byteOffset, const void* data, uint64_t byteCount,
                               uint32_t sectorSize, uint32_t* error) {
    if (error) *error = 0;
    if (!data || !RawRangeOk(handle, byteOffset, byteCount, sectorSize) || byteCount % sectorSize) {
        if (error) *error = plm::kErrInvalidParameter;
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    for (uint64_t at = 0; at < byteCount; at += sectorSize) {
        if (!handle->WriteAt(byteOffset + at, in + at, sectorSize)) {
            if (error) *error = PieceError(*handle);
            return 0;
        }
    }
    return byteCount;
}

uint64_t FatDeviceRead(const FatDevice* device, void* buffer, uint64_t firstSector, uint64_t sectorCount,
                       uint32_t sectorSize) {
    if (!device || !buffer || sectorSize % 512) return 0;
    uint32_t error = 0;
    const uint64_t got =
        Transfer(device, static_cast<uint8_t*>(buffer), nullptr, firstSector, sectorCount, sectorSize, &error);
    if (got == 0) LogTransferError(error, false);
    return got;
}

uint64_t FatDeviceWrite(const FatDevice* device, const void* data, uint64_t firstSector, uint64_t sectorCount,
                        uint32_t sectorSize) {
    if (!device || !data || sectorSize % 512) return 0;
    g_dwLastWriteError = 0;
    uint32_t error = 0;
    const uint64_t put =
        Transfer(device, nullptr, static_cast<const uint8_t*>(data), firstSector, sectorCount, sectorSize, &error);
    if (put == 0) {
        g_dwLastWriteError = error;
        LogTransferError(error, true);
    }
    return put;
}
