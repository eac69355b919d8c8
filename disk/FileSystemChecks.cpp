#include "disk/FileSystemChecks.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "common/CompareNoCase.h"
#include "common/Fault.h"
#include "common/Globals.h"
#include "disk/FsSizeServices.h"
#include "disk/PartitionList.h"
#include "platform/Device.h"

const char kFaultFsBigger[] =
    "The size of the file system is bigger than that in the partition table.Please click MENU 'Partition - Check "
    "file system' to fix the problem and try again.";
const char kFaultFsSmaller[] =
    "The size of the file system is smaller than that in the partition table.Please click MENU 'Partition - Check "
    "file system' to fix the problem and try again.";
const char kFaultOpenFailed[] =
    "Open NTFS file system failed.Please click MENU 'Partition - Check file system' to fix the problem and try "
    "again.";
const char kFaultMinimumSize[] =
    "The minimum size of the partition error.Please click MENU 'Partition - Check file system' to fix the problem "
    "and try again.";
const char kFaultLastSector[] =
    "The last sector of the partition out of the disk.Please click MENU 'Partition - Check file system' to fix the "
    "problem and try again.";
const char kFaultFirstSector[] =
    "The first position of the partition out of the disk.Please click MENU 'Partition - Check file system' to fix "
    "the problem and try again.";

namespace {

// A file system may be this many sectors smaller than its partition before
// that counts as a fault.
constexpr uint64_t kSmallerSlackSectors = 2048;
constexpr uint64_t kNtfsFloorSectors = 16384;
constexpr uint64_t kFat32FloorSectors = 65536;
constexpr uint64_t kFat16FloorSectors = 16384;
constexpr uint64_t kNtfsMinimumMargin = 1000;
constexpr uint64_t kUncappedSectors = (uint64_t(1) << 62) - 1;
constexpr uint64_t kFat32CapSectors = (uint64_t(1) << 30) - 1;
constexpr uint64_t kFat16CapSectors = 16384;
constexpr uint64_t kCapSlackSectors = 63;

enum class FsKind { Ntfs, Fat32, Fat, Other };

FsKind KindOf(const PartitionEntry& e) {
    if (CompareNoCaseN(e.szFileSystem, "NTFS", 4)) return FsKind::Ntfs;
    if (CompareNoCaseN(e.szFileSystem, "FAT32", 5)) return FsKind::Fat32;
    if (CompareNoCaseN(e.szFileSystem, "FAT", 3)) return FsKind::Fat;  // FAT16 and FAT12 too
    return FsKind::Other;
}

// The disk of a check: nullptr (after the box when the number is refused)
// when there is nothing to check.
DiskEntry* CheckedDisk(int nDisk, DiskTable* pTable, int* result) {
    if (!IsValidDiskNumber(nDisk)) {
        ReportFault(ErrorBoxFault("Invalid disk ID."));
        *result = -1;
        return nullptr;
    }
    *result = 1;
    if (!pTable || pTable->aDisks[nDisk].nDisk < 0 || !pTable->aDisks[nDisk].pHead) return nullptr;
    return &pTable->aDisks[nDisk];
}

// The two measuring checks: each entry of the disk handed to `measure`
// (with the disk, the services and the sector size), unless the disk is not
// in the table, the services are absent or the sector size is unknown.
// `measure` may end the check with its result; otherwise the check gives 1.
template <class Measure>
int MeasureEachEntry(int nDisk, DiskTable* pTable, Measure measure) {
    int result;
    DiskEntry* disk = CheckedDisk(nDisk, pTable, &result);
    if (!disk) return result;
    std::unique_ptr<FsSizeServices> services = MakeFsSizeServices();
    if (!services->Present()) return 1;
    const uint32_t bps = g_aDiskGeometry[nDisk].nBytesPerSector;
    if (bps == 0) return 1;
    for (PartitionEntry* e = disk->pHead->pNext; e; e = e->pNext) {
        if (const std::optional<int> end = measure(disk, services.get(), bps, e)) return *end;
    }
    return 1;
}

uint64_t BootOffset(const PartitionEntry& e, uint32_t bps) {
    return e.qwStartSector > UINT64_MAX / bps ? UINT64_MAX : e.qwStartSector * bps;
}

// The count a capped check keeps: the count itself, or the cap once the
// count less the first track reaches it.
uint64_t Capped(uint64_t count, uint64_t cap) { return count >= cap + kCapSlackSectors ? cap : count; }

} // namespace

void RecordPartitionFault(PartitionEntry& entry, const char* text) {
    if (entry.bError) return;
    entry.bError = 1;
    CopyText(entry.szError, text);
}

int CheckFileSystemSizes(int nDisk, DiskTable* pTable) {
    return MeasureEachEntry(nDisk, pTable, [](DiskEntry*, FsSizeServices* services, uint32_t bps,
                                              PartitionEntry* e) -> std::optional<int> {
        // A lettered volume has its sizes from the system already.
        if (e->qwUsedBytes != 0 || e->szName[1] == ':') return std::nullopt;
        FsKind kind = KindOf(*e);
        if (kind == FsKind::Other || e->nSectorsPerCluster == 0) return std::nullopt;
        if (!services->Offers(kind == FsKind::Ntfs ? FsMeasurement::NtfsUsage : FsMeasurement::FatUsage))
            return std::nullopt;
        std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(e->nDisk);
        if (!dev) return std::nullopt;
        // A size the engine does not report is taken to agree with the table.
        uint64_t fsSize = e->qwSectorCount;
        uint64_t used = kind == FsKind::Ntfs
                            ? services->GetUsedSectors(*dev, e->nDisk, BootOffset(*e, bps), e->qwSectorCount,
                                                       e->nSectorsPerCluster, static_cast<int>(bps), &fsSize)
                            : services->ScanFatUsage(*dev, e->nDisk, BootOffset(*e, bps), static_cast<int>(bps),
                                                     &fsSize);
        dev.reset();
        if (fsSize > e->qwSectorCount) RecordPartitionFault(*e, kFaultFsBigger);
        // Written so that a partition of fewer than 2,048 sectors is never "larger".
        if (fsSize + kSmallerSlackSectors < e->qwSectorCount) RecordPartitionFault(*e, kFaultFsSmaller);
        e->qwUsedBytes = used * static_cast<uint64_t>(e->nBytesPerSector);
        // A file system that claims more than its capacity has no free space,
        // not a wrapped-around huge amount of it.
        e->qwFreeBytes = e->qwCapacityBytes > e->qwUsedBytes ? e->qwCapacityBytes - e->qwUsedBytes : 0;
        return std::nullopt;
    });
}

int CheckMinimumSizes(int nDisk, DiskTable* pTable) {
    return MeasureEachEntry(nDisk, pTable, [](DiskEntry* disk, FsSizeServices* services, uint32_t bps,
                                              PartitionEntry* e) -> std::optional<int> {
        FsKind kind = KindOf(*e);
        if (kind == FsKind::Other || e->nSectorsPerCluster == 0) return std::nullopt;
        if (!services->Offers(kind == FsKind::Ntfs ? FsMeasurement::NtfsMinimum : FsMeasurement::FatMinimum))
            return std::nullopt;
        std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(e->nDisk);
        if (!dev) return std::nullopt;

        const uint64_t u = e->qwUsedBytes;
        const uint64_t count = e->qwSectorCount;
        const uint64_t offset = BootOffset(*e, bps);
        uint64_t m = 0;
        bool opened = true;
        uint64_t floor = kNtfsFloorSectors, cap = kUncappedSectors;

        if (kind == FsKind::Ntfs) {
            NtfsSizeArgs args;
            args.qwSectorCount = args.qwSectorCountAgain = count;
            uint64_t clusterBytes = uint64_t(uint32_t(e->nSectorsPerCluster)) * uint32_t(e->nBytesPerSector);
            args.qwUsedClusters = clusterBytes ? u / clusterBytes : 0;
            args.nSectorsPerCluster = e->nSectorsPerCluster;
            args.nBytesPerSector = static_cast<int32_t>(bps);
            args.nFlag = 1;
            args.qwBootOffset = offset;
            uint64_t minimum = 0;
            uint64_t size = 0;
            int status = 0;
            // The minimum is good only with status 1: a measurement that
            // failed answers 9 (not 0) with status 2 and writes no minimum.
            opened = services->TestMount(dev.get(), args, &minimum, &size, &status);
            if (opened) {
                status = 0;
                services->GetMinimumSize(dev.get(), args, &minimum, &size, &status);
                opened = status == 1;
            }
            // Carried in 64 bits: a minimum past 32 bits is beyond any partition, not a small one.
            if (opened) m = minimum > UINT64_MAX - kNtfsMinimumMargin ? UINT64_MAX : minimum + kNtfsMinimumMargin;
        } else {
            std::unique_ptr<FatVolumeGeometry> g(new (std::nothrow) FatVolumeGeometry);
            if (!g) {
                return Settle(ErrorBoxFault("Can not get more memory.", kMbOk, 0));
            }
            g->nBytesPerSector = static_cast<uint32_t>(e->nBytesPerSector);
            g->qwDiskBytes = disk->qwDiskBytes;
            const uint64_t last = count ? e->qwStartSector + count - 1 : e->qwStartSector;
            uint64_t fsSize = 0;
            if (kind == FsKind::Fat32) {
                floor = kFat32FloorSectors;
                opened = services->OpenVolume(*g, *dev, e->qwStartSector, count, last, e->nBytesPerSector);
                if (opened) {
                    uint64_t m1 = services->GetFat32MinimumSize(*g, *dev, offset, u, e->qwStartSector, count);
                    uint64_t m2 = services->ScanFatUsage(*dev, e->nDisk, offset, static_cast<int>(bps), &fsSize);
                    m = std::max(m1, m2);
                    cap = kFat32CapSectors;
                }
            } else {
                floor = kFat16FloorSectors;
                cap = kFat16CapSectors;
                uint64_t m0 = services->ScanFatUsage(*dev, e->nDisk, offset, static_cast<int>(bps), &fsSize);
                uint64_t m1 = services->GetFat16MinimumSize(*g, *dev, offset, u, m0, e->qwStartSector, count);
                uint64_t m2 = services->ScanFatUsage(*dev, e->nDisk, offset, static_cast<int>(bps), &fsSize);
                m = std::max(m1, m2);
            }
            // Never smaller than what is in use.
            if (opened && u != 0 && m < u / bps) m = u / bps;
        }
        dev.reset();

        if (!opened) {
            RecordPartitionFault(*e, kFaultOpenFailed);
            m = 0;
        } else {
            if (m > count || m == 0) {
                RecordPartitionFault(*e, kFaultMinimumSize);
                m = count;
            }
            if (m <= floor) {
                RecordPartitionFault(*e, kFaultMinimumSize);
                m = floor;
            }
        }
        e->qwMinimumSectors = m;
        e->qwCheckedSectors = cap == kUncappedSectors ? std::min(count, cap) : Capped(count, cap);
        return std::nullopt;
    });
}

int CheckPartitionBounds(int nDisk, DiskTable* pTable) {
    int result;
    DiskEntry* disk = CheckedDisk(nDisk, pTable, &result);
    if (!disk) return result;
    const uint64_t total = disk->qwTotalSectors;
    if (total == 0) return 1;  // a disk of no size has no end to measure against
    for (PartitionEntry* e = disk->pHead->pNext; e; e = e->pNext) {
        if (e->qwLastSector >= total) {
            // An entry that begins past the end keeps its start as its end (and the fault below).
            e->qwLastSector = std::max(e->qwStartSector, total - 1);
            e->qwSectorCount = StretchSectors(e->qwStartSector, e->qwLastSector);
            RecordPartitionFault(*e, kFaultLastSector);
        }
        if (e->qwStartSector >= total) RecordPartitionFault(*e, kFaultFirstSector);
    }
    return 1;
}
