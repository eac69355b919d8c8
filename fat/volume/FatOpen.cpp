#include "fat/volume/FatOpen.h"

#include <string>

#include "common/EngineLog.h"
#include "fat/volume/FatBootRecord.h"
#include "fat/volume/FatClusterUsage.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatTableImage.h"

namespace {

using Opener = FatVolume* (*)(const FatRegion*);

// Opens on a copy of `region` and refuses a file system larger than it.
FatVolume* OpenOnCopy(const FatRegion* region, Opener open) {
    if (!region) return nullptr;
    FatRegion* copy = fat_region_duplicate(region);
    if (!copy) return nullptr;
    FatVolume* volume = open(copy);
    if (volume) {
        // The file system's own extent must lie inside its partition: a
        // larger one would have its clusters read from whatever follows.
        if (volume->pInfo->qwSectorCount > region->qwLength) {
            EngineLog("The file system is bigger than it's volume!");
            fat_volume_close(volume);
            volume = nullptr;
        }
    }
    fat_free(copy);
    return volume;
}

// The engine's type number for a type name, or -1.
int TypeOfName(const char* name) {
    if (!name) return -1;
    const std::string n = name;
    if (n == "FAT16" || n == "fat16") return kFatType16;
    if (n == "FAT32" || n == "fat32") return kFatType32;
    return -1;
}

} // namespace

FatVolume* fat_open_for_probe(const FatRegion* region) {
    FatVolume* volume = fat_volume_alloc(region);
    if (!volume) return nullptr;
    FatVolumeInfo& info = *volume->pInfo;
    const uint32_t bytesPerSector = region->pDevice->nBytesPerSector;
    bool open = fat_boot_load_check(&info, volume->pRegion) && fat_boot_derive(&info, volume);
    if (open) {
        volume->pType = fat_type_tag(info.nFatType == kFatType16 ? kFatType16 : kFatType32);
        open = (info.nFatType != 2 || fat_fsinfo_load(info.abFsInfo, volume)) &&
               fat_table_load_first(volume, bytesPerSector);
    }
    if (!open) {
        fat_volume_destroy(volume);
        return nullptr;
    }
    return volume;
}

FatVolume* fat_probe_open(const FatRegion* region) { return OpenOnCopy(region, fat_open_for_probe); }

FatVolume* fat_open_full(const FatRegion* region) {
    FatVolume* volume = fat_open_for_probe(region);
    if (!volume) return nullptr;
    const uint32_t bytesPerSector = region->pDevice->nBytesPerSector;
    if (!fat_volume_alloc_buffers(volume, bytesPerSector) || !fat_cluster_walk(volume, bytesPerSector)) {
        fat_volume_destroy(volume);
        return nullptr;
    }
    return volume;
}

FatVolume* fat_open_checked(const FatRegion* region) { return OpenOnCopy(region, fat_open_full); }

FatRegion* fat_probe_typed(const FatRegion* region, const char* typeName) {
    const int wanted = TypeOfName(typeName);
    if (!region || wanted < 0) return nullptr;
    FatVolume* volume = fat_volume_alloc(region);
    if (!volume) return nullptr;
    FatVolumeInfo& info = *volume->pInfo;
    FatRegion* extent = nullptr;
    // Only a sector that passes as a FAT boot sector is guessed at: a blank
    // or foreign one would otherwise read as FAT32 (no root entries).
    if (fat_boot_load_check(&info, volume->pRegion)) {
        if (fat_boot_derive(&info, volume)) {
            if (info.nFatType == wanted && info.qwSectorCount > 0)
                extent = fat_region_new(region->pDevice, region->qwStart, info.qwSectorCount);
        } else if (fat_boot_guess_type(info.abBoot, volume->pRegion, region->pDevice->nBytesPerSector) == wanted) {
            extent = fat_region_duplicate(region);
        }
    }
    fat_volume_free(volume);
    return extent;
}

bool CFatEngine::OpenVolume(FatDevice** device, plm::Device* handle, uint64_t start, uint64_t count, uint64_t end,
                            int /*bytesPerSector*/) {
    if (!device || !*device || count == 0 || start > uint64_t(INT64_MAX) || end > uint64_t(INT64_MAX)) return false;
    (*device)->hDisk = handle;
    // Filled as given; the probe's copy of it is where the bounds are tested.
    const FatRegion region{*device, handle, static_cast<int64_t>(start), static_cast<int64_t>(count),
                           static_cast<int64_t>(end)};
    FatVolume* volume = fat_probe_open(&region);
    if (!volume) return false;
    fat_volume_close(volume);
    return true;
}
