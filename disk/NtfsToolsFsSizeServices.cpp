/*
 * Passes each NTFS request to the one tools object the class keeps, and each FAT request to a new
 * FAT engine made for that call. The NTFS calls unpack the argument record into the tools' own
 * widths. They pass a requested size back only when the tools give a non-zero one. The FAT open
 * and minimum-size calls first point the shared FAT device record at the caller's disk and
 * geometry, and minimum sizes come back narrowed to 32 bits.
 */
#include "disk/NtfsToolsFsSizeServices.h"

#include <algorithm>
#include <limits>

#include "fat/volume/FatEngine.h"

uint64_t NtfsToolsFsSizeServices::GetUsedSectors(plm::Device& disk, int nDisk, uint64_t bootOffset,
                                                 uint64_t sectorCount, int sectorsPerCluster, int bytesPerSector,
                                                 uint64_t* fsSize) {
    // The call goes through unchanged apart from casting the cluster and sector sizes to the
    // unsigned widths the tools take.
    return m_tools.GetUsedSectors(disk, nDisk, bootOffset, sectorCount, static_cast<uint32_t>(sectorsPerCluster),
                                static_cast<uint32_t>(bytesPerSector), fsSize);
}

bool NtfsToolsFsSizeServices::TestMount(plm::Device* disk, const NtfsSizeArgs& a, uint64_t*, uint64_t* size,
                                        int* status) {
    // The tools write their smallest cluster count here, but only the requested size is handed
    // back to the caller.
    uint32_t minimum = 0;
    int64_t requested = 0;
    const bool mounts =
        m_tools.TestMount(disk, a.qwSectorCount, static_cast<int64_t>(a.qwSectorCountAgain),
                          static_cast<int64_t>(a.qwUsedClusters), static_cast<uint32_t>(a.nSectorsPerCluster),
                          static_cast<uint32_t>(a.nBytesPerSector), a.nFlag, &minimum, &requested, status,
                          a.qwBootOffset) != 0;
    // A requested size of 0 leaves *size as the caller set it, and a null size pointer skips the
    // write.
    if (size && requested) *size = static_cast<uint64_t>(requested);
    return mounts;
}

int NtfsToolsFsSizeServices::GetMinimumSize(plm::Device* disk, const NtfsSizeArgs& a, uint64_t* minimumSize,
                                            uint64_t* size, int* status) {
    uint32_t minimum32 = 0;
    int64_t requested = 0;
    // Unlike TestMount, this call also lets the tools fill minimumSize directly. On return the
    // 64-bit result is clamped into the int range, so 5,000,000,000 gives INT32_MAX and -1 gives
    // 0.
    const int64_t result = m_tools.GetMinimumSize(
        disk, a.qwSectorCount, static_cast<int64_t>(a.qwSectorCountAgain), static_cast<int64_t>(a.qwUsedClusters),
        static_cast<uint32_t>(a.nSectorsPerCluster), static_cast<uint32_t>(a.nBytesPerSector), a.nFlag, &minimum32,
        &requested, status, a.qwBootOffset, minimumSize);
    // As in TestMount, *size is written only for a non-zero requested size and a non-null pointer.
    if (size && requested) *size = static_cast<uint64_t>(requested);
    // The tools answer a cluster number; the checks go by the status.
    return result > INT32_MAX ? INT32_MAX : result < 0 ? 0 : static_cast<int>(result);
}

// Each call re-initialises the one member record, so a reference kept from an earlier call now
// describes the latest geometry.
FatDevice& NtfsToolsFsSizeServices::FatDeviceFor(const FatVolumeGeometry& geometry, plm::Device& disk) {
    const uint32_t bps = geometry.nBytesPerSector;
    // The record spans the whole disk: 1,048,576 disk bytes at 512 bytes per sector give 2,048
    // sectors. A sector size of 0 gives a size of 0 instead of a division.
    fat_device_init(&m_fatDevice, &disk, "", bps, bps ? geometry.qwDiskBytes / bps : 0);
    return m_fatDevice;
}

bool NtfsToolsFsSizeServices::OpenVolume(FatVolumeGeometry& geometry, plm::Device& disk, uint64_t startSector,
                                         uint64_t sectorCount, uint64_t lastSector, int bytesPerSector) {
    // The device is built from the geometry before its start, count and last sector are written,
    // so only the disk size and sector size feed the record.
    FatDevice* device = &FatDeviceFor(geometry, disk);
    geometry.pDevice = &disk;
    geometry.qwStartSector = startSector;
    geometry.qwSectorCount = sectorCount;
    geometry.qwLastSector = lastSector;
    // A new engine per call; it gets the address of the device pointer alongside the raw disk.
    CFatEngine engine;
    return engine.OpenVolume(&device, &disk, startSector, sectorCount, lastSector, bytesPerSector);
}

uint64_t NtfsToolsFsSizeServices::ScanFatUsage(plm::Device& disk, int nDisk, uint64_t bootOffset,
                                               int bytesPerSector, uint64_t* fsSize) {
    CFatEngine engine;
    return engine.ScanFatUsage(&disk, nDisk, bootOffset, bytesPerSector, fsSize);
}

namespace {
// A size beyond 32 bits is no size the checks can take: it reads as none.
uint32_t Narrow(uint64_t sectors) {
    // For example, 4,294,967,295 sectors pass through, while 4,294,967,296 becomes 0.
    return sectors > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(sectors);
}
} // namespace

uint32_t NtfsToolsFsSizeServices::GetFat32MinimumSize(FatVolumeGeometry& geometry, plm::Device& disk,
                                                      uint64_t bootOffset, uint64_t usedBytes, uint64_t startSector,
                                                      uint64_t sectorCount) {
    CFatEngine engine;
    // The engine's 64-bit answer is narrowed here, so an answer past 32 bits reaches the caller as
    // 0.
    return Narrow(engine.GetFat32MinimumSize(&FatDeviceFor(geometry, disk), &disk, bootOffset, usedBytes,
                                             startSector, sectorCount));
}

uint32_t NtfsToolsFsSizeServices::GetFat16MinimumSize(FatVolumeGeometry& geometry, plm::Device& disk,
                                                      uint64_t bootOffset, uint64_t usedBytes, uint64_t usedSectors,
                                                      uint64_t startSector, uint64_t sectorCount) {
    CFatEngine engine;
    // Narrowed the same way as the FAT32 case; the FAT16 check also takes the used sector count.
    return Narrow(engine.GetFat16MinimumSize(&FatDeviceFor(geometry, disk), &disk, bootOffset, usedBytes,
                                             usedSectors, startSector, sectorCount));
}
