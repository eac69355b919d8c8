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
uint32_t PieceError(uint32_t diskError) { return diskError ? diskError : plm::kErrHandleEof; }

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

// The bytes of a device transfer: `sectorCount` pieces of `sectorSize` bytes
// from `firstSector`, which the device's own bytes per sector places. False
// (with the error for it) for a device or range that cannot be transferred.
bool TransferRange(const FatDevice* device, uint64_t firstSector, uint64_t sectorCount, uint32_t sectorSize,
                   uint64_t* offset, uint64_t* bytes, uint32_t* error) {
    *error = plm::kErrInvalidParameter;
    const uint32_t unit = device->nBytesPerSector;
    // A device without a sector size would put every sector at byte 0.
    if (!device->hDisk || !SectorSizeOk(unit) || sectorSize == 0) return false;
    uint64_t end = 0;
    return !__builtin_mul_overflow(firstSector, uint64_t(unit), offset) &&
           !__builtin_mul_overflow(sectorCount, uint64_t(sectorSize), bytes) &&
           !__builtin_add_overflow(*offset, *bytes, &end) && *bytes <= SIZE_MAX && *bytes != 0;
}

// The largest bulk request: whole pieces, at least one.
uint64_t BulkBytes(uint32_t sectorSize) { return std::max<uint64_t>(sectorSize, kBulkBytes / sectorSize * sectorSize); }

// Bulk requests, each finished sector by sector from the first sector it did
// not read (no sector larger than the piece buffer of the sector reads is
// read on its own). Answers the bytes read (all) or 0, with the disk's error
// in *error.
uint64_t ReadTransfer(const FatDevice* device, uint8_t* into, uint64_t firstSector, uint64_t sectorCount,
                      uint32_t sectorSize, uint32_t* error) {
    uint64_t offset = 0, bytes = 0;
    if (!TransferRange(device, firstSector, sectorCount, sectorSize, &offset, &bytes, error)) return 0;
    const uint32_t unit = device->nBytesPerSector;
    plm::DeviceReadRules rules;
    rules.unit = unit;
    rules.requestMax = static_cast<uint32_t>(BulkBytes(sectorSize));
    rules.passes = plm::ReadPasses::WholeThenRest;
    rules.unread = plm::UnreadSectors::FailRead;
    bool pieceTooLarge = false;
    rules.beforeRetry = [&](uint32_t) {
        pieceTooLarge = unit > kFatMaxSectorBytes;
        return !pieceTooLarge;
    };
    const plm::DeviceReadReport read = plm::ReadDeviceRange(*device->hDisk, offset, into, bytes, rules);
    if (!read.Whole()) {
        *error = pieceTooLarge ? plm::kErrInvalidParameter : PieceError(read.error);
        return 0;
    }
    *error = 0;
    return bytes;
}

// The same for a write: a bulk request the disk refuses or serves in part is
// finished sector by sector from the first sector it did not write, in pieces
// no larger than the piece buffer the sector writes are limited to.
uint64_t WriteTransfer(const FatDevice* device, const uint8_t* from, uint64_t firstSector, uint64_t sectorCount,
                       uint32_t sectorSize, uint32_t* error) {
    uint64_t offset = 0, bytes = 0;
    if (!TransferRange(device, firstSector, sectorCount, sectorSize, &offset, &bytes, error)) return 0;
    const uint32_t unit = device->nBytesPerSector;
    plm::DeviceWriteRules rules;
    rules.unit = unit;
    rules.requestMax = static_cast<uint32_t>(BulkBytes(sectorSize));
    rules.passes = plm::WritePasses::WholeThenRest;
    bool pieceTooLarge = false;
    rules.beforeRetry = [&](uint32_t) {
        pieceTooLarge = unit > kFatMaxSectorBytes;
        return !pieceTooLarge;
    };
    uint32_t failed = 0;
    if (!plm::WriteDeviceRange(*device->hDisk, offset, from, bytes, rules, &failed)) {
        *error = pieceTooLarge ? plm::kErrInvalidParameter : PieceError(failed);
        return 0;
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
    // The last piece of an uneven count is read as a whole sector aside, and
    // only what fits is copied: nothing lands past the caller's buffer.
    plm::DeviceReadRules rules;
    rules.unit = sectorSize;
    rules.passes = plm::ReadPasses::Sectors;
    rules.unread = plm::UnreadSectors::FailRead;
    const plm::DeviceReadReport read = plm::ReadDeviceRange(*handle, byteOffset, buffer, byteCount, rules);
    if (!read.Whole()) {
        if (error) *error = PieceError(read.error);
        return 0;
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
    plm::DeviceWriteRules rules;
    rules.unit = sectorSize;
    rules.passes = plm::WritePasses::Sectors;
    uint32_t failed = 0;
    if (!plm::WriteDeviceRange(*handle, byteOffset, data, byteCount, rules, &failed)) {
        if (error) *error = PieceError(failed);
        return 0;
    }
    return byteCount;
}

uint64_t FatDeviceRead(const FatDevice* device, void* buffer, uint64_t firstSector, uint64_t sectorCount,
                       uint32_t sectorSize) {
    if (!device || !buffer || sectorSize % 512) return 0;
    uint32_t error = 0;
    const uint64_t got =
        ReadTransfer(device, static_cast<uint8_t*>(buffer), firstSector, sectorCount, sectorSize, &error);
    if (got == 0) LogTransferError(error, false);
    return got;
}

uint64_t FatDeviceWrite(const FatDevice* device, const void* data, uint64_t firstSector, uint64_t sectorCount,
                        uint32_t sectorSize) {
    if (!device || !data || sectorSize % 512) return 0;
    g_dwLastWriteError = 0;
    uint32_t error = 0;
    const uint64_t put =
        WriteTransfer(device, static_cast<const uint8_t*>(data), firstSector, sectorCount, sectorSize, &error);
    if (put == 0) {
        g_dwLastWriteError = error;
        LogTransferError(error, true);
    }
    return put;
}
