/*
 * Reads and checks a FAT boot sector, tells FAT12, FAT16 and FAT32 apart and fills a FatVolumeInfo
 * with the volume's layout in sectors. fat_boot_load_check loads sector 0 into info->abBoot and
 * refuses bad images. fat_boot_derive then works from that image, and it must run before
 * fat_fsinfo_load, which reads the FSInfo sector number that derive stores on the 32-bit path.
 * Type codes are 0 for FAT12, 1 for FAT16 and 2 for the 32-bit layout.
 */
#include "fat/FatBootRecord.h"

#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "fat/FatEngineException.h"
#include "fat/FatStructures.h"
#include "platform/ByteView.h"

namespace {

constexpr uint32_t kFsInfoSignature = 0x61417272;  // "rrAa"

// One device sector of the region into a 512-byte image (a larger sector's
// first 512 bytes).
bool LoadSector(const FatRegion& region, int64_t sector, uint8_t* image) {
    const uint32_t unit = region.pDevice ? region.pDevice->nBytesPerSector : 0;
    // A device sector larger than 512 bytes is read whole and only its first 512 bytes are kept;
    // with no device the buffer is 512 bytes.
    std::vector<uint8_t> buffer(unit > 512 ? unit : 512);
    if (!fat_region_read(&region, buffer.data(), sector, 1)) return false;
    std::memcpy(image, buffer.data(), 512);
    return true;
}

uint32_t Serial(const uint8_t (&id)[4]) {
    return uint32_t(id[0]) | uint32_t(id[1]) << 8 | uint32_t(id[2]) << 16 | uint32_t(id[3]) << 24;
}

FatBootSector Decode(const uint8_t* boot, FatBootLayout layout) {
    FatBootSector b{};
    DecodeFatBootSector(plm::ByteView(boot, 512), layout, b);
    return b;
}

// The first refusal of a boot image, or null.
const char* Refusal(const uint8_t* image) {
    // Every test uses fields that the FAT16 and FAT32 layouts share, so the FAT16 decoding serves
    // both.
    const FatBootSector b = Decode(image, FatBootLayout::Fat16);
    if (b.abSignature[0] != 0x55 || b.abSignature[1] != 0xAA)
        return "File system has an invalid signature for a FAT file systems.";
    if (b.szOemName[0] == 0) return "File system has an invalid signature for a FAT file system.";
    if (b.nBytesPerSector == 0 || b.nBytesPerSector % 512 != 0)
        return "File system has an invalid sector size for a FAT file system.";
    if (b.nSectorsPerCluster == 0) return "File system has an invalid cluster size for a FAT file system.";
    if (b.nReservedSectors == 0) return "File system has an invalid number of reserved sectors for a FAT filesystem.";
    if (b.nFatCount < 1 || b.nFatCount > 4) return "File system has an invalid number of FATS.";
    return nullptr;
}

} // namespace

int fat_boot_load_check(FatVolumeInfo* info, const FatRegion* region) {
    // A failed read returns 0 just as a refusal does, but only the refusal is logged.
    if (!info || !region || !LoadSector(*region, 0, info->abBoot)) return 0;
    if (const char* refusal = Refusal(info->abBoot)) {
        EngineLog("%s", refusal);
        return 0;
    }
    return 1;
}

int fat_boot_guess_type(const uint8_t* boot, const FatRegion* region, uint32_t bytesPerSector) {
    const FatBootSector b = Decode(boot, FatBootLayout::Fat16);
    // No fixed root directory means the 32-bit layout.
    if (b.nRootEntries == 0) return 2;
    const int64_t bps = b.nBytesPerSector;
    // scale converts the boot sector's sectors into device sectors: 2048-byte boot sectors on a
    // 512-byte device give 4.
    const int64_t scale = bytesPerSector && bps >= bytesPerSector ? bps / bytesPerSector : 1;
    const int64_t entriesPerSector = bps / 32 ? bps / 32 : 1;
    // Two FATs, whatever the boot sector says: the estimate every formatter makes.
    const int64_t firstData =
        int64_t(b.nReservedSectors) * scale + 2 * int64_t(b.nSectorsPerFat16) * scale + b.nRootEntries / entriesPerSector;
    const int64_t length = region ? region->qwLength : 0;
    const int64_t spc = b.nSectorsPerCluster ? b.nSectorsPerCluster : 1;
    // Example: 512-byte sectors, 1 reserved sector, 256 sectors per FAT and 512 root entries give
    // firstData 1 + 512 + 32 = 545. A region of 65,545 sectors with 4 sectors per cluster then
    // holds 16,250 clusters, above 4086, so the result is FAT16.
    const int64_t clusters = length > firstData ? (length - firstData) / spc / scale : 0;
    return clusters > 4086 ? 1 : 0;
}

int fat_boot_derive(FatVolumeInfo* info, const FatVolume* volume) {
    if (!info || !volume || !volume->pRegion) return 0;
    const uint8_t* image = info->abBoot;
    const FatBootSector b16 = Decode(image, FatBootLayout::Fat16);
    const uint64_t bps = static_cast<uint32_t>(b16.nBytesPerSector);
    if (bps == 0) return 0;
    info->nSectorScale = 1;
    info->nBiosSectorsPerTrack = b16.nSectorsPerTrack;
    info->nBiosHeads = b16.nHeads;
    // The 16-bit count when it is set, else the 32-bit one.
    info->qwSectorCount = b16.nTotalSectors16 ? static_cast<uint32_t>(b16.nTotalSectors16)
                                              : static_cast<uint32_t>(b16.nTotalSectors32);
    info->nFatCount = b16.nFatCount;
    info->nRootEntries = b16.nRootEntries;
    info->qwFatOffset = static_cast<uint32_t>(b16.nReservedSectors);
    info->qwClusterSectors = static_cast<uint32_t>(b16.nSectorsPerCluster);
    info->nClusterBytes = static_cast<int32_t>(info->qwClusterSectors * bps);
    info->nFatType = fat_boot_guess_type(image, volume->pRegion, static_cast<uint32_t>(bps));
    if (info->nFatType == 0) {
        EngineLog("Filesystem is FAT12, which is unsupported.");
        return 0;
    }
    if (info->nFatType == 1) {
        info->qwFatSectors = static_cast<uint32_t>(b16.nSectorsPerFat16);
        info->dwSerial = Serial(b16.abVolumeId);
        info->qwRootCluster = 0;
        // FAT16 lays out the FATs, then the fixed root directory, then the clusters. With 1
        // reserved sector, 256 sectors per FAT and 2 FATs, the root starts at 513, 512 entries
        // take 32 sectors, and clusters start at 545.
        info->qwRootDirOffset = info->qwFatOffset + info->qwFatSectors * info->nFatCount;
        info->qwRootDirSectors = static_cast<int64_t>(uint64_t(static_cast<uint32_t>(info->nRootEntries)) * 32 / bps);
        info->qwClusterOffset = info->qwRootDirOffset + info->qwRootDirSectors;
    } else {
        const FatBootSector b32 = Decode(image, FatBootLayout::Fat32);
        info->qwFatSectors = static_cast<uint32_t>(b32.nSectorsPerFat32);
        info->dwSerial = Serial(b32.abVolumeId);
        info->qwFsInfoSector = uint64_t(b32.abFsInfoSector[0]) | uint64_t(b32.abFsInfoSector[1]) << 8;
        info->qwBackupBootSector = static_cast<uint32_t>(b32.nBackupBootSector);
        info->qwRootCluster = static_cast<uint32_t>(b32.nRootCluster);
        info->qwRootDirOffset = 0;
        info->qwRootDirSectors = 0;
        // The 32-bit layout keeps its root in the cluster area, which follows the FATs directly.
        info->qwClusterOffset = info->qwFatOffset + info->qwFatSectors * info->nFatCount;
    }
    // A cluster area that starts at or past the file system's end would give
    // a cluster count that wraps: no such volume is opened.
    if (info->qwClusterOffset >= info->qwSectorCount) {
        EngineLog("File system has no room for clusters after its FATs.");
        return 0;
    }
    info->qwClusterCount = (info->qwSectorCount - info->qwClusterOffset) / info->qwClusterSectors;
    const int64_t entryBytes = info->nFatType == 2 ? 4 : 2;
    const int64_t fatEntries = info->qwFatSectors * static_cast<int64_t>(bps) / entryBytes;
    // The FAT must hold an entry for each cluster plus its first two entries: 1,000 FAT32 sectors
    // of 512 bytes give 128,000 entries, so at most 127,998 clusters.
    if (info->qwClusterCount + 2 > fatEntries) info->qwClusterCount = fatEntries >= 2 ? fatEntries - 2 : 0;
    info->nDirEntriesPerCluster = info->nClusterBytes / 32;
    return 1;
}

int fat_fsinfo_load(uint8_t* fsInfo, const FatVolume* volume) {
    if (!fsInfo || !volume || !volume->pRegion || !volume->pInfo) return 0;
    if (!LoadSector(*volume->pRegion, static_cast<int64_t>(volume->pInfo->qwFsInfoSector), fsInfo)) return 0;
    // The signature is the 32-bit value at byte 484 of the sector.
    const uint32_t signature = plm::ByteView(fsInfo, 512).u32(484);
    if (signature == kFsInfoSignature) return 1;
    // A wrong signature raises a warning that offers ignore or cancel: cancel fails the load, and
    // ignore accepts the sector as read.
    return fat_throw(kFatExWarning, kFatExIgnore | kFatExCancel,
                     "The information sector has the wrong signature (%x).  Select cancel for now, and send in a bug "
                     "report.  If you're desperate, it's probably safe to ignore.",
                     signature) == kFatExCancel
               ? 0
               : 1;
}
