#include "fat/FatDevice.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "platform/Device.h"

namespace {

constexpr uint32_t kErrFileInvalid = 1006;

bool PieceSizeUsable(uint32_t size) { return size != 0 && size % 512 == 0 && size <= kFatRawSectorLimit; }

// One request; true only when every byte moved. `error`: the system error,
// or 0 when the device stopped short.
bool Whole(plm::Device& disk, uint64_t offset, uint8_t* buffer, uint32_t length, bool write, uint32_t* error) {
    uint32_t done = 0;
    const bool ok = write ? disk.WriteAt(offset, buffer, length, &done) : disk.ReadAt(offset, buffer, length, &done);
    if (ok && done == length) return true;
    *error = disk.LastError();
    return false;
}

int RawTransfer(plm::Device* disk, uint64_t offset, uint8_t* buffer, uint64_t count, uint32_t* error,
                uint32_t sectorSize, bool write) {
    uint32_t ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    if (!disk || !buffer || !PieceSizeUsable(sectorSize) || count > INT_MAX || offset > UINT64_MAX - count - sectorSize)
        return 0;
    std::vector<uint8_t> piece(sectorSize);
    for (uint64_t done = 0; done < count; done += sectorSize) {
        const uint64_t at = offset + done;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sectorSize, count - done));
        if (!write) {
            // A part of a sector is read whole and cut, so nothing lands past the buffer.
            uint8_t* into = n == sectorSize ? buffer + done : piece.data();
            if (!Whole(*disk, at, into, sectorSize, false, error)) return 0;
            if (into != buffer + done) std::memcpy(buffer + done, piece.data(), n);
            continue;
        }
        // A part of a sector keeps the bytes of the sector past it.
        if (n < sectorSize && !Whole(*disk, at, piece.data(), sectorSize, false, error)) return 0;
        std::memcpy(piece.data(), buffer + done, n);
        if (!Whole(*disk, at, piece.data(), sectorSize, true, error)) return 0;
    }
    return static_cast<int>(count);
}

// The byte range of `sectors` sectors of `sectorSize` from device sector
// `first`; false when it does not fit an int or 64 bits.
bool ByteRange(const FatDevice& device, uint64_t first, uint64_t sectors, uint32_t sectorSize, uint64_t& offset,
               uint64_t& count) {
    if (__builtin_mul_overflow(first, uint64_t(device.dwBytesPerSector), &offset)) return false;
    if (__builtin_mul_overflow(sectors, uint64_t(sectorSize), &count)) return false;
    return count <= INT_MAX && offset <= UINT64_MAX - count;
}

const char* ReadFailureText(uint32_t error) {
    switch (error) {
    case kErrFileInvalid:
        return "The volume for a file has been externally altered so that the opened file is no longer valid.";
    case plm::kErrSharingViolation:
        return "The process cannot access the file because it is being used by another process.";
    default:
        return "Read sector error.";
    }
}

} // namespace

int fat_raw_read_sectors(plm::Device* disk, uint64_t offset, void* buffer, uint64_t count, uint32_t* error,
                         uint32_t sectorSize) {
    return RawTransfer(disk, offset, static_cast<uint8_t*>(buffer), count, error, sectorSize, false);
}

int fat_raw_write_sectors(plm::Device* disk, uint64_t offset, const void* data, uint64_t count, uint32_t* error,
                          uint32_t sectorSize) {
    // Written from a copy of each piece; the caller's data is never changed.
    return RawTransfer(disk, offset, const_cast<uint8_t*>(static_cast<const uint8_t*>(data)), count, error,
                       sectorSize, true);
}

int FatDeviceRead(const FatDevice* device, void* buffer, uint64_t first, uint64_t sectors, uint32_t sectorSize) {
    if (!device || !device->hDisk || !buffer || sectorSize % 512 != 0) return 0;
    uint64_t offset = 0, count = 0;
    uint32_t error = 0;
    if (ByteRange(*device, first, sectors, sectorSize, offset, count) && count > 0) {
        auto* bytes = static_cast<uint8_t*>(buffer);
        if (Whole(*device->hDisk, offset, bytes, static_cast<uint32_t>(count), false, &error))
            return static_cast<int>(count);
        // Cut short or refused: sector by sector, every byte or a failure.
        if (fat_raw_read_sectors(device->hDisk, offset, bytes, count, &error, device->dwBytesPerSector) ==
            static_cast<int>(count))
            return static_cast<int>(count);
    }
    EngineLog("%s", ReadFailureText(error));
    return 0;
}

int FatDeviceWrite(const FatDevice* device, const void* data, uint64_t first, uint64_t sectors, uint32_t sectorSize) {
    if (!device || !device->hDisk || !data || sectorSize % 512 != 0) return 0;
    g_dwLastWriteError = 0;
    uint64_t offset = 0, count = 0;
    uint32_t error = 0;
    if (ByteRange(*device, first, sectors, sectorSize, offset, count) && count > 0) {
        // A write request only reads the bytes it is given.
        auto* bytes = const_cast<uint8_t*>(static_cast<const uint8_t*>(data));
        if (Whole(*device->hDisk, offset, bytes, static_cast<uint32_t>(count), true, &error))
            return static_cast<int>(count);
        if (fat_raw_write_sectors(device->hDisk, offset, data, count, &error, device->dwBytesPerSector) ==
            static_cast<int>(count))
            return static_cast<int>(count);
    }
    g_dwLastWriteError = error;
    EngineLog("Write sector error.");
    return 0;
}
