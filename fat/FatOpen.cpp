/*
 * Opens a FAT volume for probing in steps that stop at the first failure: load and check the boot
 * sector, derive the layout, read the FSInfo sector for FAT32, then load FAT copy 0.
 * fat_probe_open runs these steps on a duplicate of the caller's region and also refuses a file
 * system longer than that region. CFatEngine::OpenVolume builds a region from its arguments,
 * probes it, closes the volume again and reports only whether it opened.
 */
#include "fat/FatOpen.h"

#include "common/EngineLog.h"
#include "fat/FatBootRecord.h"
#include "fat/FatEngine.h"
#include "fat/FatMemory.h"
#include "fat/FatTableImage.h"

FatVolume* fat_open_for_probe(const FatRegion* region) {
    FatVolume* volume = fat_volume_alloc(region);
    if (!volume) return nullptr;
    FatVolumeInfo& info = *volume->pInfo;
    const uint32_t bytesPerSector = region->pDevice->nBytesPerSector;
    bool open = fat_boot_load_check(&info, volume->pRegion) && fat_boot_derive(&info, volume);
    if (open) {
        // fat_boot_derive returns 0 for FAT12, so any type other than 16 that gets here takes the
        // FAT32 tag.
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

FatVolume* fat_probe_open(const FatRegion* region) {
    if (!region) return nullptr;
    // The duplicate is checked against the device again, so a run that lies off the disk is
    // refused here.
    FatRegion* copy = fat_region_duplicate(region);
    if (!copy) return nullptr;
    FatVolume* volume = fat_open_for_probe(copy);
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

bool CFatEngine::OpenVolume(FatDevice** device, plm::Device* handle, uint64_t start, uint64_t count, uint64_t end,
                            int /*bytesPerSector*/) {
    // Start and end are stored signed in the region, so each must fit int64_t; a zero count or a
    // null record is refused.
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
