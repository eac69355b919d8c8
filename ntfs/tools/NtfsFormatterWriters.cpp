// The formatter's device writers. Everything reaches the disk through
// WriteRange, which checks the whole sector-rounded range against the
// partition before the first byte moves and never reads past the caller's
// data: the whole sectors go straight from it, a partial last sector from a
// zero-padded sector buffer. Counts are reported in 512-byte units; the disk
// is written in its own sectors (4,096 bytes on some), which never pass the
// cluster a write starts in, since clusters are at least a sector.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr int64_t kUnit = 512;

int64_t RoundUp(int64_t count, int64_t unit = kUnit) { return (count + unit - 1) / unit * unit; }

int64_t DiskUnit(NtfsDevice* device) { return device->SectorBytes(); }

bool InsidePartition(NtfsDevice* device, int64_t position, int64_t count) {
    return device && position >= 0 && count >= 0 && count <= INT32_MAX && position % DiskUnit(device) == 0 &&
           device->MayWrite(static_cast<uint64_t>(position), static_cast<uint64_t>(RoundUp(count, DiskUnit(device))));
}

// The formatter's writes: whole sectors straight from the data, a partial
// last sector zero-padded; in a sector-by-sector pass a sector that moves less
// than all of itself fails the write (a torn sector is not written). Results
// in 512-byte units, or 0 with the disk's error in g_dwLastWriteError.
int64_t WriteWithRules(NtfsDevice* device, const void* data, int64_t count, int64_t position,
                       plm::WritePasses passes, std::function<bool(uint32_t)> beforeRetry) {
    plm::DeviceWriteRules rules;
    rules.unit = static_cast<uint32_t>(DiskUnit(device));
    rules.requestMax = UINT32_MAX;
    rules.passes = passes;
    rules.partial = plm::PartialSectors::ZeroPadded;
    rules.beforeRetry = std::move(beforeRetry);
    uint32_t error = 0;
    if (plm::WriteDeviceRange(device->Disk(), static_cast<uint64_t>(position), data, static_cast<uint64_t>(count),
                              rules, &error))
        return RoundUp(count);
    g_dwLastWriteError = error;
    return 0;
}

// The write of every formatter path: nothing outside the partition, the
// count rounded to 512 bytes or 0. One request of the whole sectors and one
// of the padded last sector; when either fails, sector by sector. The disk's
// error for the failed request stays in g_dwLastWriteError, and `slowNotice`
// names the data when the slower retry is worth telling the progress window
// about.
int64_t WriteRange(NtfsDevice* device, const void* data, int64_t count, int64_t position, const char* slowNotice) {
    if (!data || count <= 0 || !InsidePartition(device, position, count)) return 0;
    const auto beforeRetry = [slowNotice](uint32_t error) {
        g_dwLastWriteError = error;
        if (slowNotice) {
            g_bProgressRepainted = false;
            g_bSlowWriteNotice = true;
            g_szSlowWriteText.Set(slowNotice);
        }
        return true;
    };
    return WriteWithRules(device, data, count, position, plm::WritePasses::WholeThenAll, beforeRetry);
}

} // namespace

int64_t CNtfsFormatter::WriteAtOffset(NtfsDevice* device, const void* data, int64_t count, int64_t position) {
    return WriteRange(device, data, count, position, nullptr);
}

int64_t CNtfsFormatter::WriteSectors(NtfsDevice* device, int64_t position, const void* data, int64_t count) {
    if (!data || count <= 0 || !InsidePartition(device, position, count)) return 0;
    return WriteWithRules(device, data, count, position, plm::WritePasses::Sectors, nullptr);
}

int64_t CNtfsFormatter::ReadSectors(NtfsDevice* device, int64_t position, void* buffer, int64_t count) {
    if (!device || !buffer || position < 0 || count <= 0 || position % DiskUnit(device) ||
        !device->MayRead(static_cast<uint64_t>(position), static_cast<uint64_t>(RoundUp(count, DiskUnit(device)))))
        return 0;
    // The buffer holds whole 512-byte units; a disk sector larger than what
    // is left of them comes through a sector buffer. A sector the disk serves
    // only in part fails the read: its missing bytes are not the disk's.
    const int64_t rounded = RoundUp(count);
    plm::DeviceReadRules rules;
    rules.unit = static_cast<uint32_t>(DiskUnit(device));
    rules.passes = plm::ReadPasses::Sectors;
    rules.unread = plm::UnreadSectors::FailRead;
    return plm::ReadDeviceRange(device->Disk(), static_cast<uint64_t>(position), buffer, static_cast<uint64_t>(rounded),
                                rules)
                   .Whole()
               ? rounded
               : 0;
}

void CNtfsFormatter::FillClusterBitmap(uint8_t* buffer, int64_t firstBit, int64_t bitCount) const {
    std::memset(buffer, 0, static_cast<size_t>((bitCount + 7) / 8));
    const int64_t end = firstBit + bitCount;
    for (const AllocatedExtent* e = m_pExtents; e; e = e->next) {
        int64_t from = e->lcn > firstBit ? e->lcn : firstBit;
        const int64_t to = e->lcn + e->count < end ? e->lcn + e->count : end;
        from -= firstBit;
        const int64_t stop = to - firstBit;
        for (int64_t i = from; i < stop;) {
            if (!(i & 7) && i + 8 <= stop) {
                const int64_t bytes = (stop - i) / 8;
                std::memset(buffer + i / 8, 0xFF, static_cast<size_t>(bytes));
                i += bytes * 8;
            } else {
                buffer[i / 8] |= static_cast<uint8_t>(1u << (i & 7));
                ++i;
            }
        }
    }
}

int64_t CNtfsFormatter::WriteLogFileData(NtfsDevice* device, int64_t count, int64_t position) {
    const int64_t rounded = RoundUp(count);
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rounded > 0 ? rounded : 1)));
    if (!buffer) {
        EngineLog("Can not allocate memory.");
        return 0;
    }
    std::memset(buffer, 0xFF, static_cast<size_t>(rounded));
    const int64_t written = WriteRange(device, buffer, rounded, position, "Writing $LogFile,please wait...");
    std::free(buffer);
    return written;
}

int64_t CNtfsFormatter::WriteClusterBitmap(NtfsDevice* device, int64_t byteOffset, int64_t count, int64_t position) {
    const int64_t rounded = RoundUp(count);
    auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rounded > 0 ? rounded : 1), 1));
    if (!buffer) {
        EngineLog("Can not allocate memory.");
        return 0;
    }
    FillClusterBitmap(buffer, byteOffset * 8, rounded * 8);
    const int64_t written =
        WriteRange(device, buffer, rounded, position, "Writing $BitmapFile,please wait...");
    std::free(buffer);
    return written;
}

int64_t CNtfsFormatter::WriteThroughRunlist(NtfsDevice* device, const runlist_element* rl, const void* data,
                                            int64_t length, int64_t* initialized, int mode,
                                            int64_t partitionOffset) {
    if (initialized) *initialized = 0;
    int64_t total = 0;
    const int64_t cluster = m_pVolume->clusterSize;
    for (; rl && rl->length; ++rl) {
        if (rl->lcn < 0) {
            // A sparse run stores nothing: the whole length counts as written.
            total = length;
            break;
        }
        if (total >= length) break;
        int64_t share = rl->length * cluster;
        if (share > length - total) share = length - total;
        const int64_t position = partitionOffset + rl->lcn * cluster;
        int64_t written = 0;
        if (mode == kWriteBitmap) written = WriteClusterBitmap(device, total, share, position);
        else if (mode == kWriteLogFile) written = WriteLogFileData(device, share, position);
        else written = WriteAtOffset(device, static_cast<const uint8_t*>(data) + total, share, position);
        if (!written) {
            EngineLog("Write sector error in creating NTFS file system.");
            return 0;
        }
        total += written;
        if (initialized) *initialized += written;
        if (written != share) break;
    }
    return total;
}

int CNtfsFormatter::WriteBackupBootSector(const uint8_t* bootImage, int64_t sectorCount, uint32_t sectorSize,
                                          int64_t partitionOffset) {
    int64_t size = sectorSize < 512 ? 512 : sectorSize;
    if (size > 8192) size = 8192;
    const int64_t position = partitionOffset + sectorCount * sectorSize - size;
    NtfsDevice* device = m_pVolume ? m_pVolume->device : nullptr;
    return WriteAtOffset(device, bootImage, size, position) == size ? 0 : -1;
}
