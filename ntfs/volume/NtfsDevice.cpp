#include "ntfs/volume/NtfsDevice.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// One request moves at most this much (a whole number of any sector size),
// since the device takes 32-bit lengths.
constexpr uint64_t kRequestBytes = 1ull << 30;
constexpr uint32_t kErrFileInvalid = 1006;
// A read of up to kSmallRead that starts at most kWindowBytes after the end
// of the previous one fills a window of kWindowBytes; other reads go to the
// disk as they are, so scattered reads cost no more than before.
constexpr uint64_t kSmallRead = 64 * 1024;
constexpr uint64_t kWindowBytes = 1024 * 1024;
// How many spans whose read-ahead failed are remembered.
constexpr size_t kFailedWindowsKept = 64;

const char* ReadFailureText(uint32_t error) {
    switch (error) {
    case kErrFileInvalid:
        return "The volume for a file has been externally altered so that the opened file is no longer valid.";
    case plm::kErrSharingViolation:
        return "The process cannot access the file because it is being used by another process.";
    case plm::kErrNotReady:
        return "Read MFT sector error.Device is not ready.";
    default:
        return "Read MFT sector error.";
    }
}

// All or nothing: a short read is a failure. Requests never exceed
// kRequestBytes; a range that is not whole sectors is read through the
// sectors that cover it. With `passes` WholeThenAll a request that does not
// bring every byte is followed by the whole range again, one sector at a
// time; with Sectors that is the only pass. *error gets the system error of
// the request or sector that failed (0 when one read less without one).
bool ReadDiskRange(NtfsDevice& dev, uint64_t position, uint8_t* buf, uint64_t count, plm::ReadPasses passes,
                   uint32_t* error = nullptr) {
    plm::DeviceReadRules rules;
    rules.unit = dev.SectorBytes();
    rules.requestMax = static_cast<uint32_t>(kRequestBytes);
    rules.passes = passes;
    rules.unread = plm::UnreadSectors::FailRead;
    const plm::DeviceReadReport read = plm::ReadDeviceRange(dev.Disk(), position, buf, count, rules);
    if (error) *error = read.error;
    return read.Whole();
}

// Every write of the engine: a sector the range covers only in part is
// read, patched and written back, so no byte outside the range changes. In
// large requests (up to kRequestBytes each) first, when any request fails or
// moves less than asked the whole range goes again sector by sector; there,
// or with `passes` Sectors from the start, one sector that does not move
// whole fails the write.
bool WriteDiskRange(NtfsDevice& dev, uint64_t position, const uint8_t* data, uint64_t count, plm::WritePasses passes,
                    bool retry = true) {
    plm::DeviceWriteRules rules;
    rules.unit = dev.SectorBytes();
    rules.requestMax = static_cast<uint32_t>(kRequestBytes);
    rules.passes = passes;
    rules.partial = plm::PartialSectors::Merged;
    if (!retry) rules.beforeRetry = [](uint32_t) { return false; };
    return plm::WriteDeviceRange(dev.Disk(), position, data, count, rules);
}

// The ordered write of disk bytes [position, position + count): pieces (at
// most `piece` bytes, ending on the sector grid; 0: the whole range) in the
// order asked, each in large requests only; a refused piece sector by
// sector in the same order. With `sameCounts` a sector that refuses but
// reads back as its bytes counts as written. The first sector that does not
// ends the write: false, its disk position in *stop.
bool WriteInOrder(NtfsDevice& dev, uint64_t position, const uint8_t* data, uint64_t count, const NtfsWriteOrder& order,
                  bool sameCounts, uint64_t* stop) {
    const uint64_t unit = dev.SectorBytes();
    const uint64_t end = position + count;
    const uint64_t piece =
        order.piece > 0 ? std::max<uint64_t>(unit, uint64_t(order.piece) / unit * unit) : std::max<uint64_t>(count, 1);
    std::vector<uint8_t> there;
    // The sector piece [a, b) of the range, alone.
    const auto sector = [&](uint64_t a, uint64_t b) {
        if (WriteDiskRange(dev, a, data + (a - position), b - a, plm::WritePasses::Sectors)) return true;
        if (!sameCounts) return false;
        there.resize(size_t(b - a));
        return ReadDiskRange(dev, a, there.data(), b - a, plm::ReadPasses::Whole) && std::equal(there.begin(), there.end(), data + (a - position));
    };
    for (uint64_t lo = position, hi = end; lo < hi;) {
        uint64_t a = lo, b = hi;
        if (!order.down) {
            b = std::min(hi, a / unit * unit + piece);
            lo = b;
        } else {
            const uint64_t top = (b + unit - 1) / unit * unit;
            a = top - lo > piece ? top - piece : lo;
            hi = a;
        }
        // A piece of more than one sector goes as one request first (the
        // disk reads it straight from the caller's bytes, read whole before).
        if (a / unit != (b - 1) / unit &&
            WriteDiskRange(dev, a, data + (a - position), b - a, plm::WritePasses::WholeThenAll, false))
            continue;
        for (uint64_t x = a, y = b; x < y;) {
            uint64_t s = x, t = y;  // the next sector piece
            if (!order.down) {
                t = std::min(y, x / unit * unit + unit);
                x = t;
            } else {
                s = std::max(x, (y - 1) / unit * unit);
                y = s;
            }
            if (sector(s, t)) continue;
            if (stop) *stop = s;
            return false;
        }
    }
    return true;
}

// The checks both transfers share: -1 with the error number set when the
// request is refused, 0 when there is nothing to move, else 1 and the disk
// position in `position`.
int Check(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset, bool write,
          uint64_t& position) {
    if (!dev || !buf || pos < 0 || count < 0) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (count == 0) return 0;
    if (static_cast<uint64_t>(pos) > UINT64_MAX - partitionOffset) {
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    position = partitionOffset + static_cast<uint64_t>(pos);
    const uint64_t n = static_cast<uint64_t>(count);
    if (write ? !dev->MayWrite(position, n) : !dev->MayRead(position, n)) {
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    return 1;
}

} // namespace

NtfsDevice::NtfsDevice(plm::Device& device, uint64_t partitionOffset, uint64_t partitionBytes)
    : m_device(&device),
      m_unit(device.SectorBytes(512)),
      m_first(partitionOffset),
      m_partitionEnd(partitionOffset + std::min(partitionBytes, UINT64_MAX - partitionOffset)),
      m_readEnd(m_partitionEnd) {
    // A disk that claims a unit that is not whole 512-byte sectors cannot
    // have been read by anything else either; transfers then use 512.
    if (m_unit == 0 || m_unit % 512 != 0) m_unit = 512;
}

bool NtfsDevice::ReadAhead(uint64_t position, uint8_t* out, uint64_t count) {
    if (!m_readAhead) return false;
    const uint64_t end = position + count;
    const uint64_t previousEnd = m_lastEnd;
    const bool forward = previousEnd != UINT64_MAX && position >= previousEnd;
    m_lastEnd = end;
    // Only a pass that keeps going forward is served from the window, so no
    // byte of it is handed out twice: reading a place again always asks the
    // disk, which may have changed under a volume in use.
    if (!forward) {
        DropReadAhead();
        return false;
    }
    if (count > kSmallRead) return false;
    if (position >= m_windowFirst && end <= m_windowFirst + m_windowBytes) {
        std::memcpy(out, m_window.data() + (position - m_windowFirst), count);
        return true;
    }
    if (position - previousEnd >= kWindowBytes) return false;  // a jump, not a pass
    // MayRead held for the request, so end <= m_readEnd.
    uint64_t bytes = std::min(kWindowBytes, m_readEnd - position);
    for (const auto& [first, last] : m_failedWindows) {
        if (position < last && first < position + bytes) bytes = first > position ? first - position : 0;
    }
    if (bytes < count) return false;
    m_window.resize(kWindowBytes);
    m_windowBytes = 0;
    if (!ReadDiskRange(*this, position, m_window.data(), bytes, plm::ReadPasses::Whole)) {
        // The latest spans are the ones reads pass near; a drive failing all
        // over does not make every read look through all it ever failed.
        if (m_failedWindows.size() >= kFailedWindowsKept) m_failedWindows.erase(m_failedWindows.begin());
        m_failedWindows.emplace_back(position, position + bytes);
        return false;
    }
    m_windowFirst = position;
    m_windowBytes = bytes;
    std::memcpy(out, m_window.data(), count);
    return true;
}

void NtfsDevice::LimitToVolume(uint64_t volumeBytes) {
    DropReadAhead();
    m_readEnd = m_first + std::min(volumeBytes, m_partitionEnd - m_first);
}

void NtfsDevice::AllowWrites(uint64_t from, uint64_t to) {
    const uint64_t length = m_partitionEnd - m_first;
    from = std::min(from, length);
    to = std::min(std::max(to, from), length);
    m_writeFirst = m_first + from;
    m_writeEnd = m_first + to;
}

int64_t ntfs_pread(NtfsDevice* dev, int64_t pos, int64_t count, void* buf, uint64_t partitionOffset) {
    uint64_t position = 0;
    const int checked = Check(dev, pos, count, buf, partitionOffset, false, position);
    if (checked <= 0) return checked;
    auto* out = static_cast<uint8_t*>(buf);
    const uint64_t n = static_cast<uint64_t>(count);
    if (dev->ReadAhead(position, out, n)) return count;
    uint32_t error = 0;
    if (ReadDiskRange(*dev, position, out, n, plm::ReadPasses::WholeThenAll, &error)) return count;
    EngineLog("%s", ReadFailureText(error));
    return 0;
}

int64_t ntfs_pwrite(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset) {
    uint64_t position = 0;
    const int checked = Check(dev, pos, count, buf, partitionOffset, true, position);
    if (checked <= 0) return checked;
    dev->DropReadAhead();
    const auto* data = static_cast<const uint8_t*>(buf);
    const uint64_t n = static_cast<uint64_t>(count);
    return WriteDiskRange(*dev, position, data, n, plm::WritePasses::WholeThenAll) ? count : 0;
}

bool ntfs_pwrite_or_same(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset) {
    if (ntfs_pwrite(dev, pos, count, buf, partitionOffset) == count) return true;
    if (!dev || !buf || pos < 0 || count <= 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(buf);
    const int64_t unit = dev->SectorBytes();
    std::vector<uint8_t> there(static_cast<size_t>(unit));
    bool all = true;
    // Pieces that end at the disk's sector boundaries (the partition need not
    // start on one of its own), so a refused one is never read, changed and
    // written back whole.
    for (int64_t at = 0; at < count;) {
        const int64_t into = int64_t((partitionOffset + uint64_t(pos + at)) % uint64_t(unit));
        const int64_t n = std::min(count - at, unit - into);
        if (ntfs_pwrite(dev, pos + at, n, bytes + at, partitionOffset) != n &&
            (ntfs_pread(dev, pos + at, n, there.data(), partitionOffset) != n ||
             !std::equal(there.begin(), there.begin() + n, bytes + at)))
            all = false;
        at += n;
    }
    return all;
}

bool ntfs_pwrite_or_same(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset,
                         const NtfsWriteOrder& order, int64_t* refused) {
    uint64_t position = 0;
    const int checked = Check(dev, pos, count, buf, partitionOffset, true, position);
    if (checked <= 0) return checked == 0;
    dev->DropReadAhead();
    uint64_t stop = position;
    if (WriteInOrder(*dev, position, static_cast<const uint8_t*>(buf), uint64_t(count), order, true, &stop)) return true;
    if (refused) *refused = int64_t(stop - partitionOffset);
    return false;
}

int64_t ntfs_pwrite_ordered(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset,
                            const NtfsWriteOrder& order, int64_t* failed) {
    uint64_t position = 0;
    const int checked = Check(dev, pos, count, buf, partitionOffset, true, position);
    if (checked <= 0) return checked;
    dev->DropReadAhead();
    const auto* data = static_cast<const uint8_t*>(buf);
    const uint64_t n = uint64_t(count);
    if (WriteDiskRange(*dev, position, data, n, plm::WritePasses::WholeThenAll, false)) return count;
    NtfsWriteOrder sectors = order;
    sectors.piece = dev->SectorBytes();  // the large requests failed: sector by sector at once
    uint64_t stop = position;
    if (WriteInOrder(*dev, position, data, n, sectors, false, &stop)) return count;
    if (failed) *failed = int64_t(stop - partitionOffset);
    return 0;
}

int32_t ntfs_raw_read_sectors(NtfsDevice* dev, uint64_t position, void* buf, int64_t count, uint32_t* windowsError) {
    if (windowsError) *windowsError = 0;
    if (!dev || !buf || count <= 0 || count > INT32_MAX || !dev->MayRead(position, static_cast<uint64_t>(count))) {
        if (windowsError && count != 0) *windowsError = plm::kErrInvalidParameter;
        return 0;
    }
    uint32_t error = 0;
    if (ReadDiskRange(*dev, position, static_cast<uint8_t*>(buf), static_cast<uint64_t>(count),
                      plm::ReadPasses::Sectors, &error))
        return static_cast<int32_t>(count);
    if (windowsError) *windowsError = error;
    return 0;
}

int32_t ntfs_raw_write_sectors(NtfsDevice* dev, uint64_t position, const void* buf, int64_t count) {
    if (!dev || !buf || count <= 0 || count > INT32_MAX || !dev->MayWrite(position, static_cast<uint64_t>(count)))
        return 0;
    dev->DropReadAhead();
    return WriteDiskRange(*dev, position, static_cast<const uint8_t*>(buf), static_cast<uint64_t>(count),
                          plm::WritePasses::Sectors)
               ? static_cast<int32_t>(count)
               : 0;
}

uint64_t NtfsPartitionBytes(plm::Device& disk, uint64_t offset) {
    uint8_t geometry[sizeof(DISK_GEOMETRY_EX)] = {};
    uint32_t got = 0;
    uint64_t diskBytes = 0;
    if (!disk.IoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry, &got))
        return UINT64_MAX - offset;
    const plm::ByteView reply(geometry, got);
    const bool known = reply.U64(offsetof(DISK_GEOMETRY_EX, DiskSize), diskBytes);  // raw: a Windows structure
    return known && diskBytes > offset ? diskBytes - offset : UINT64_MAX - offset;
}
