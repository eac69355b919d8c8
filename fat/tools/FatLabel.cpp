#include "fat/tools/FatLabel.h"

#include <cstring>

#include "common/EngineLog.h"
#include "fat/format/FatStructures.h"
#include "fat/volume/FatDevice.h"
#include "fat/volume/FatDirCursor.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatOpen.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolume.h"
#include "platform/ByteView.h"

namespace {

enum class Want { Fat16, Fat32, Either };
enum class Slot { First, LabelOrFree };

bool TextAt(const uint8_t* boot, int at, const char* text) { return std::memcmp(boot + at, text, 5) == 0; }

// A label entry as a writer may replace it (the archive bit aside); a
// long-name part also carries the label bit and is none.
bool IsLabelEntry(const uint8_t* e) { return e[0] != 0 && e[0] != kFatDeletedMark && (e[11] & ~0x20) == 0x08; }

// The index of the root entry the label goes into, or -1 (logged). A
// label entry already there is replaced, so a volume never gets a second.
int64_t FindSlot(FatVolume* volume, uint32_t bps, Slot slot, uint64_t root) {
    FatDirCursor* c = fat_dir_open(volume, root, "\\", bps);
    if (!c) return -1;
    int64_t found = -1, free = -1;
    for (int64_t n = 0;; ++n) {
        const uint8_t* e = fat_dir_next(c);
        if (!e) break;
        if (slot == Slot::First) {
            found = n;
            break;
        }
        if (IsLabelEntry(e)) {
            found = n;
            break;
        }
        if (free < 0 && (e[0] == 0 || e[0] == kFatDeletedMark)) free = n;
        if (e[0] == 0) break;  // nothing in use lies past the first free entry
    }
    const bool failed = c->bFailed;
    fat_dir_discard(c);
    if (failed) return -1;
    if (found < 0) found = free;
    if (found < 0) EngineLog("There is no free entry for the label in the root directory.");
    return found;
}

int WriteLabel(plm::Device* handle, uint64_t byteOffset, Want want, Slot slot, const char* label, uint32_t bps) {
    if (!handle || !label || bps == 0 || bps % 512 || bps > kFatMaxSectorBytes || byteOffset % bps) return 0;
    const int64_t start = static_cast<int64_t>(byteOffset / bps);
    // The boot sector first, through a device that ends behind it.
    FatDevice device;
    fat_device_init(&device, handle, "", bps, static_cast<uint64_t>(start) + 1);
    uint8_t sector[kFatMaxSectorBytes];
    if (FatDeviceRead(&device, sector, static_cast<uint64_t>(start), 1, bps) == 0) return 0;
    const bool fat32 = TextAt(sector, 82, "FAT32"), fat16 = TextAt(sector, 54, "FAT16");
    // No FAT16 or FAT32 volume (a FAT12 one, or no file system at all):
    // nothing is labelled, and the caller must not be told it was.
    if (!fat32 && !fat16) {
        EngineLog("The boot sector names neither FAT16 nor FAT32: no label was written.");
        return 0;
    }
    // A volume of the other type would keep its old label while the caller
    // is told it has the new one.
    if ((want == Want::Fat32 && !fat32) || (want == Want::Fat16 && !fat16)) {
        EngineLog("The volume is %s, not %s: no label was written.", fat32 ? "FAT32" : "FAT16",
                  fat32 ? "FAT16" : "FAT32");
        return 0;
    }
    if (sector[510] != 0x55 || sector[511] != 0xAA) return 0;
    const plm::ByteView boot(sector, 512);
    if (boot.u16(11) != bps) {
        EngineLog("The boot sector's sector size %u is not the disk's %u.", unsigned(boot.u16(11)), unsigned(bps));
        return 0;
    }
    const uint64_t total = boot.u16(19) ? boot.u16(19) : boot.u32(32);
    if (total == 0) return 0;
    // Every transfer from here on stays inside the file system's own sectors.
    device.qwLength = static_cast<uint64_t>(start) + total;
    FatRegion region{};
    if (!fat_region_init(&region, &device, start, static_cast<int64_t>(total))) return 0;
    FatVolume* volume = fat_open_for_probe(&region);
    if (!volume) return 0;
    const bool isFat32 = volume->pInfo->nFatType == kFatType32;
    if (isFat32 != (want == Want::Either ? fat32 : want == Want::Fat32)) {
        EngineLog("The boot sector's type text does not match its layout.");
        fat_volume_close(volume);
        return 0;
    }
    const uint64_t root = isFat32 ? static_cast<uint64_t>(volume->pInfo->qwRootCluster) : 0;
    int ok = 0;
    const int64_t index = FindSlot(volume, bps, slot, root);
    if (index >= 0) {
        FatDirCursor* c = fat_dir_open(volume, root, "\\", bps);
        uint8_t* e = nullptr;
        for (int64_t n = 0; c && n <= index; ++n) e = fat_dir_next(c);
        if (c && e) {
            fat_label_entry(e, label, plm::GetLocalTime());
            fat_dir_mark_dirty(c);
            ok = fat_dir_close(c);
            if (ok) c = nullptr;
        }
        fat_dir_discard(c);
    }
    fat_volume_close(volume);
    return ok;
}

} // namespace

void fat_label_entry(uint8_t* e, const char* label, const plm::LocalTime& now) {
    std::memset(e, 0, kFatEntryBytes);
    // Space-padded, as every FAT name field: zero bytes would be characters
    // of the label to the systems that read it.
    std::memset(e, ' ', 11);
    for (int i = 0; i < 11 && label[i]; ++i) e[i] = static_cast<uint8_t>(label[i]);
    e[11] = kFatAttrLabel;
    const unsigned time = unsigned(now.hour) * 2048 + unsigned(now.minute) * 32 + unsigned(now.second) / 2;
    const unsigned date = unsigned(now.year - 1980) * 512 + unsigned(now.month) * 32 + unsigned(now.day);
    e[22] = static_cast<uint8_t>(time);
    e[23] = static_cast<uint8_t>(time >> 8);
    e[24] = static_cast<uint8_t>(date);
    e[25] = static_cast<uint8_t>(date >> 8);
}

int fat_label_fat32(plm::Device* handle, uint64_t byteOffset, const char* label, uint32_t bytesPerSector) {
    return WriteLabel(handle, byteOffset, Want::Fat32, Slot::LabelOrFree, label, bytesPerSector);
}
int fat_label_fat16(plm::Device* handle, uint64_t byteOffset, const char* label, uint32_t bytesPerSector) {
    return WriteLabel(handle, byteOffset, Want::Fat16, Slot::LabelOrFree, label, bytesPerSector);
}
int fat_label_after_format(plm::Device* handle, uint64_t byteOffset, const char* label, uint32_t bytesPerSector) {
    return WriteLabel(handle, byteOffset, Want::Either, Slot::First, label, bytesPerSector);
}
