#include "fat/volume/FatBootRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "fat/format/FatStructures.h"
#include "fat/volume/FatEngineException.h"
#include "fat/volume/FatTableImage.h"
#include "platform/ByteView.h"

namespace {

constexpr uint32_t kFsInfoSignature = 0x61417272;  // "rrAa"

// One device sector of the region into a 512-byte image (a larger sector's
// first 512 bytes).
bool LoadSector(const FatRegion& region, int64_t sector, uint8_t* image) {
    const uint32_t unit = region.pDevice ? region.pDevice->nBytesPerSector : 0;
    std::vector<uint8_t> buffer(unit > 512 ? unit : 512);
    if (!fat_region_read(&region, buffer.data(), sector, 1)) return false;
    std::memcpy(image, buffer.data(), 512);
    return true;
}

// A 512-byte image into one device sector of the region; a larger sector's
// bytes past the image are read first and kept.
bool StoreSector(const FatRegion& region, int64_t sector, const uint8_t* image) {
    const uint32_t unit = region.pDevice ? region.pDevice->nBytesPerSector : 0;
    std::vector<uint8_t> buffer(unit > 512 ? unit : 512);
    if (unit > 512 && !fat_region_read(&region, buffer.data(), sector, 1)) return false;
    std::memcpy(buffer.data(), image, 512);
    return fat_region_write(&region, buffer.data(), sector, 1) != 0;
}

void Put16(uint8_t* at, uint64_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint64_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

// Prints the text that follows it (DS:SI at 0x7C00 + 118, BIOS teletype),
// waits for a key and asks the BIOS to boot again. It stands at offset 90,
// where the jump at 0 leads.
constexpr uint8_t kBootCode[] = {
    0x31, 0xC0,              // xor ax, ax
    0x8E, 0xD8,              // mov ds, ax
    0xBE, 0x76, 0x7C,        // mov si, 0x7C76 (the text)
    0xFC,                    // cld
    0xAC,                    // next: lodsb
    0x84, 0xC0,              // test al, al
    0x74, 0x09,              // jz done
    0xB4, 0x0E,              // mov ah, 0x0E
    0xBB, 0x07, 0x00,        // mov bx, 7
    0xCD, 0x10,              // int 0x10
    0xEB, 0xF2,              // jmp next
    0x30, 0xE4,              // done: xor ah, ah
    0xCD, 0x16,              // int 0x16 (wait for a key)
    0xCD, 0x19,              // int 0x19 (boot again)
};
constexpr char kBootText[] =
    "This partition does not have an operating system loader installed on it.\r\nPress a key to reboot...";
static_assert(sizeof kBootCode + sizeof kBootText <= 128, "the boot code and its text fill at most 128 bytes");
static_assert(0x7C00 + 90 + sizeof kBootCode == 0x7C76, "the code points at its text");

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
    if (!info || !region || !LoadSector(*region, 0, info->abBoot)) return 0;
    if (const char* refusal = Refusal(info->abBoot)) {
        EngineLog("%s", refusal);
        return 0;
    }
    return 1;
}

int fat_boot_guess_type(const uint8_t* boot, const FatRegion* region, uint32_t bytesPerSector) {
    const FatBootSector b = Decode(boot, FatBootLayout::Fat16);
    if (b.nRootEntries == 0) return 2;
    const int64_t bps = b.nBytesPerSector;
    const int64_t scale = bytesPerSector && bps >= bytesPerSector ? bps / bytesPerSector : 1;
    const int64_t entriesPerSector = bps / 32 ? bps / 32 : 1;
    // Two FATs, whatever the boot sector says: the estimate every formatter makes.
    const int64_t firstData =
        int64_t(b.nReservedSectors) * scale + 2 * int64_t(b.nSectorsPerFat16) * scale +
        (b.nRootEntries + entriesPerSector - 1) / entriesPerSector;
    const int64_t length = region ? region->qwLength : 0;
    const int64_t spc = b.nSectorsPerCluster ? b.nSectorsPerCluster : 1;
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
        info->qwRootDirOffset = info->qwFatOffset + info->qwFatSectors * info->nFatCount;
        // A root area that ends inside a sector still owns that sector: the clusters start after it.
        info->qwRootDirSectors =
            static_cast<int64_t>((uint64_t(static_cast<uint32_t>(info->nRootEntries)) * 32 + bps - 1) / bps);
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
    if (info->qwClusterCount + 2 > fatEntries) info->qwClusterCount = fatEntries >= 2 ? fatEntries - 2 : 0;
    info->nDirEntriesPerCluster = info->nClusterBytes / 32;
    return 1;
}

int fat_fsinfo_load(uint8_t* fsInfo, const FatVolume* volume) {
    if (!fsInfo || !volume || !volume->pRegion || !volume->pInfo) return 0;
    if (!LoadSector(*volume->pRegion, static_cast<int64_t>(volume->pInfo->qwFsInfoSector), fsInfo)) return 0;
    const uint32_t signature = plm::ByteView(fsInfo, 512).u32(484);
    if (signature == kFsInfoSignature) return 1;
    return fat_throw(kFatExWarning, kFatExIgnore | kFatExCancel,
                     "The information sector has the wrong signature (%x).  Select cancel for now, and send in a bug "
                     "report.  If you're desperate, it's probably safe to ignore.",
                     signature) == kFatExCancel
               ? 0
               : 1;
}

int fat_boot_template(uint8_t* boot) {
    if (!boot) return 0;
    std::memset(boot, 0, kFatBootImageBytes);
    boot[0] = 0xEB;
    boot[1] = 0x58;  // to offset 90
    boot[2] = 0x90;
    std::memcpy(boot + 90, kBootCode, sizeof kBootCode);
    std::memcpy(boot + 90 + sizeof kBootCode, kBootText, sizeof kBootText);
    return 1;
}

int fat_boot_compose(FatVolumeInfo* info, const FatVolume* volume) {
    if (!info || !volume || !volume->pRegion || !volume->pRegion->pDevice || info->qwClusterSectors <= 0) return 0;
    uint8_t* b = info->abBoot;
    const int64_t scale = info->nSectorScale > 0 ? info->nSectorScale : 1;
    const FatDevice& device = *volume->pRegion->pDevice;
    const bool fat32 = info->nFatType == kFatType32;
    // The image may be another type's (a resize that converts starts from the
    // old boot sector): its extended fields lie elsewhere, its type text and
    // jump would stay behind in the new layout. Such an image is rebuilt on
    // the template; only the OEM name and the label survive (the serial is
    // the layout's). An image of the same type keeps its boot code.
    const bool imageFat32 = Decode(b, FatBootLayout::Fat16).nRootEntries == 0;
    const FatBootSector old = Decode(b, imageFat32 ? FatBootLayout::Fat32 : FatBootLayout::Fat16);
    if (imageFat32 != fat32 && !fat_boot_template(b)) return 0;
    std::memcpy(b + 3, old.szOemName[0] ? old.szOemName : "MSWIN4.1", 8);
    Put16(b + 11, scale * info->nClusterBytes / info->qwClusterSectors);
    b[13] = static_cast<uint8_t>(info->qwClusterSectors / scale);
    Put16(b + 14, info->qwFatOffset / scale);
    b[16] = static_cast<uint8_t>(info->nFatCount);
    Put16(b + 17, fat32 ? 0 : info->nRootEntries);
    const int64_t sectors = info->qwSectorCount / scale;
    const bool wide = sectors > 0xFFFF || fat32;
    Put16(b + 19, wide ? 0 : sectors);
    b[21] = 0xF8;
    Put16(b + 22, fat32 ? 0 : info->qwFatSectors / scale);
    Put16(b + 24, device.nBiosSectorsPerTrack);
    Put16(b + 26, device.nBiosHeads);
    Put32(b + 28, static_cast<uint64_t>(volume->pRegion->qwStart));
    Put32(b + 32, wide ? sectors : 0);
    uint8_t* tail = b + 36;  // the extended fields of the type
    if (fat32) {
        Put32(b + 36, info->qwFatSectors / scale);
        Put16(b + 40, 0);
        Put16(b + 42, 0);
        Put32(b + 44, info->qwRootCluster);
        Put16(b + 48, info->qwFsInfoSector / scale);
        Put16(b + 50, info->qwBackupBootSector / scale);
        std::memset(b + 52, 0, 12);
        tail = b + 64;
    }
    tail[0] = 0x80;
    tail[1] = 0;
    tail[2] = 0x29;
    Put32(tail + 3, info->dwSerial);
    std::memcpy(tail + 7, old.nBootSignature == 0x29 ? old.szVolumeLabel : "NO NAME    ", 11);
    std::memcpy(tail + 18, fat32 ? "FAT32   " : "FAT16   ", 8);
    Put16(b + 510, 0xAA55);
    return 1;
}

int fat_fsinfo_compose(uint8_t* fsInfo, const FatVolume* volume) {
    if (!fsInfo || !volume || !volume->pInfo || !volume->pInfo->pFat) return 0;
    FatTableImage* fat = volume->pInfo->pFat;
    fat_table_recount(fat);
    std::memset(fsInfo, 0, kFatBootImageBytes);
    std::memcpy(fsInfo, "RRaA", 4);
    std::memcpy(fsInfo + 484, "rrAa", 4);
    Put32(fsInfo + 488, static_cast<uint64_t>(fat->qwFreeCount));
    // The next-free hint names a cluster of the volume, or is the standard's
    // "unknown" (a FAT image just rebuilt has allocated nothing yet).
    const int64_t last = fat->qwLastAllocated;
    const bool known = last >= 2 && last < fat->qwClusterCount + 2;
    Put32(fsInfo + 492, known ? static_cast<uint64_t>(last) : 0xFFFFFFFFu);
    Put16(fsInfo + 510, 0xAA55);
    return 1;
}

int fat_boot_store(const uint8_t* boot, const FatVolume* volume) {
    if (!boot || !volume || !volume->pRegion || !volume->pInfo) return 0;
    if (!StoreSector(*volume->pRegion, 0, boot)) return 0;
    return volume->pInfo->nFatType != kFatType32 ||
                   StoreSector(*volume->pRegion, volume->pInfo->qwBackupBootSector, boot)
               ? 1
               : 0;
}

int fat_fsinfo_store(const uint8_t* fsInfo, const FatVolume* volume) {
    if (!fsInfo || !volume || !volume->pRegion || !volume->pInfo) return 0;
    return StoreSector(*volume->pRegion, volume->pInfo->qwFsInfoSector, fsInfo) ? 1 : 0;
}

int fat_boot_wipe_signature(const FatRegion* region) {
    if (!region) return 0;
    uint8_t image[kFatBootImageBytes];
    if (!LoadSector(*region, 0, image)) return 1;
    if (const char* refusal = Refusal(image)) {
        EngineLog("%s", refusal);
        return 1;
    }
    image[3] = 0;
    image[510] = image[511] = 0;
    if (image[54] == 'F') image[54] = 0;
    if (image[82] == 'F') image[82] = 0;
    return StoreSector(*region, 0, image) ? 1 : 0;
}

int fat_reserved_copy(const FatVolume* oldVolume, const FatVolume* newVolume) {
    if (!oldVolume || !newVolume || !oldVolume->pInfo || !newVolume->pInfo) return 0;
    const FatVolumeInfo& from = *oldVolume->pInfo;
    const FatVolumeInfo& to = *newVolume->pInfo;
    if (from.nFatType == kFatType16 || to.nFatType == kFatType16) return 1;
    const int64_t n = std::min(from.qwFatOffset, to.qwFatOffset);
    if (n < 1 || n > kFatVolumeBufferSectors || !from.pBuffer) return 0;
    if (n == 1) return 1;
    return fat_region_read(oldVolume->pRegion, from.pBuffer, 1, n - 1) &&
                   fat_region_write(newVolume->pRegion, from.pBuffer, 1, n - 1)
               ? 1
               : 0;
}
