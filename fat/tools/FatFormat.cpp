/*
 * Creates FAT16 and FAT32 file systems on a region of a device, and tells whether one fits.
 * NewVolume allocates a volume with the fixed settings. A cluster size is then picked, either by
 * fat_pick_cluster_size or from a caller's code through PickClusterSize. SetLayout turns that size
 * into sector offsets, and WriteFileSystem writes the structures. Every path closes the volume
 * once it is done with it, success or failure. Format adds a random serial and, after closing, a
 * label. FormatVolume checks the caller's sector numbers before it builds the region it hands to
 * Format.
 */
#include "fat/tools/FatFormat.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/EngineLog.h"
#include "fat/tools/FatLabel.h"
#include "fat/tools/FatLayout.h"
#include "fat/tools/FatVolumeCheck.h"
#include "fat/volume/FatBootRecord.h"
#include "fat/volume/FatClusterIo.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"
#include "platform/SoundSeam.h"

namespace {

// 512 entries of 32 bytes make 16,384 bytes, which NewVolume requires to be a whole number of
// sectors: 32 sectors of 512 bytes, or 4 of 4,096.
constexpr int kFat16RootEntries = 512;
constexpr int64_t kFat16RootBytes = kFat16RootEntries * 32;

uint32_t BytesPerSector(const FatRegion* region) { return region->pDevice->nBytesPerSector; }

// Raises the caller's progress values, when it gave them.
struct Progress {
    // Either pointer may be null. Step writes an absolute value to percent but adds to counter.
    uint64_t* percent;
    uint64_t* counter;
    void Step(uint64_t to, uint64_t add) const {
        if (percent) *percent = to;
        if (counter) *counter += add;
    }
};

// A volume on the region with the settings every new file system shares;
// null when the region or the sector size cannot hold one.
FatVolume* NewVolume(const FatRegion* region, int type) {
    // fat_type_from_name gives -1 for an unknown name. That lands here as a null volume, which is
    // how CanFormat and Format refuse such names.
    if (!region || !region->pDevice || (type != kFatType16 && type != kFatType32)) return nullptr;
    const uint32_t bps = BytesPerSector(region);
    // Sector sizes that pass: 512, 1,024, 2,048, 4,096, 8,192 and 16,384. A size of 32,768 fails
    // because 16,384 is not a multiple of it.
    if (bps == 0 || bps % 512 || kFat16RootBytes % bps) return nullptr;
    FatVolume* v = fat_volume_alloc(region);
    if (!v) return nullptr;
    FatVolumeInfo& i = *v->pInfo;
    v->pType = fat_type_tag(type);
    i.nSectorScale = 1;
    i.qwSectorCount = region->qwLength;
    i.nBiosSectorsPerTrack = static_cast<int>(region->pDevice->nBiosSectorsPerTrack);
    i.nBiosHeads = static_cast<int>(region->pDevice->nBiosHeads);
    i.nFatType = type;
    i.nFatCount = 2;
    i.qwFatOffset = fat_min_reserved(type);
    if (type == kFatType16) {
        i.nRootEntries = kFat16RootEntries;
        i.qwRootDirSectors = kFat16RootBytes / bps;
    } else {
        // On FAT32 the FSInfo sector is sector 1 and the backup boot sector is sector 6.
        i.qwFsInfoSector = 1;
        i.qwBackupBootSector = 6;
    }
    return v;
}

// The layout values that follow from the cluster size chosen.
void SetLayout(FatVolume* v, int64_t clusterSectors, int64_t clusterCount, int64_t fatSectors) {
    FatVolumeInfo& i = *v->pInfo;
    const uint32_t bps = BytesPerSector(v->pRegion);
    // A FAT16 count above 65,520 is lowered to 65,520 before anything below is derived from it.
    if (i.nFatType == kFatType16 && clusterCount > 0xFFF0) clusterCount = 0xFFF0;
    i.qwClusterSectors = clusterSectors;
    // For example, 8 sectors of 512 bytes give 4,096-byte clusters holding 128 directory entries.
    i.nClusterBytes = static_cast<int>(clusterSectors * bps);
    i.nDirEntriesPerCluster = i.nClusterBytes / 32;
    i.qwClusterCount = clusterCount;
    i.qwFatSectors = fatSectors;
    if (i.nFatType == kFatType16) {
        // FAT16 order is reserved sectors, the FATs, the root, then the clusters. With 256-sector
        // FATs and 512-byte sectors, the root begins 512 sectors after qwFatOffset and the
        // clusters 32 sectors after that.
        i.qwRootDirOffset = i.qwFatOffset + i.nFatCount * fatSectors;
        i.qwClusterOffset = i.qwRootDirOffset + i.qwRootDirSectors;
    } else {
        i.qwClusterOffset = i.qwFatOffset + i.nFatCount * fatSectors;
    }
}

// Writes the new file system whose layout values are set: the FAT32 root
// cluster, the boot sector (and its backup), FSInfo, both FATs and the FAT16
// root area. The volume keeps its FAT image and buffers. 0 at the first
// step that fails.
int WriteFileSystem(FatVolume* v, const Progress& progress) {
    FatVolumeInfo& i = *v->pInfo;
    const uint32_t bps = BytesPerSector(v->pRegion);
    // The table is sized in entries: the FAT's bytes divided by fat_entry_size for the type.
    i.pFat = fat_table_create(i.nFatType, uint64_t(i.qwFatSectors) * bps / fat_entry_size(i.nFatType), bps);
    if (!i.pFat) return 0;
    progress.Step(20, 5);
    if (!fat_table_set_cluster_count(i.pFat, static_cast<uint64_t>(i.qwClusterCount))) return 0;
    progress.Step(22, 2);
    if (!fat_volume_alloc_buffers(v, bps)) return 0;
    if (i.nFatType == kFatType32) {
        // The FAT32 root takes a cluster from the new table, marked as a one-cluster chain and
        // zeroed so it reads as an empty directory. This happens before the boot sector is
        // composed, because that sector records qwRootCluster.
        const uint64_t root = fat_table_alloc_cluster(i.pFat);
        if (root == 0 || !fat_table_mark_end(i.pFat, root)) return 0;
        i.qwRootCluster = static_cast<int64_t>(root);
        if (!fat_cluster_write_zero(v, root)) return 0;
    }
    progress.Step(25, 2);
    // Short-circuits: a failed template or compose stops before anything is stored.
    if (!fat_boot_template(i.abBoot) || !fat_boot_compose(&i, v) || !fat_boot_store(i.abBoot, v)) return 0;
    if (i.nFatType == kFatType32 && (!fat_fsinfo_compose(i.abFsInfo, v) || !fat_fsinfo_store(i.abFsInfo, v))) return 0;
    progress.Step(26, 0);
    if (!fat_table_store_all(i.pFat, v, bps)) return 0;
    progress.Step(30, 5);
    if (i.nFatType == kFatType16) {
        // The FAT16 root area is written as zeros, so every entry in it is an end entry.
        std::memset(i.pBuffer, 0, static_cast<size_t>(i.qwRootDirSectors) * bps);
        if (!fat_region_write(v->pRegion, i.pBuffer, i.qwRootDirOffset, i.qwRootDirSectors)) return 0;
    }
    return 1;
}

// Any type other than FAT16 is named FAT32 in messages.
const char* TypeText(int type) { return type == kFatType16 ? "FAT16" : "FAT32"; }

} // namespace

// Matching ignores case, and "FAT" alone means FAT16. A null or any other name gives -1.
int fat_type_from_name(const char* typeName) {
    if (!typeName) return -1;
    std::string name(typeName);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "FAT32") return kFatType32;
    if (name == "FAT16" || name == "FAT") return kFatType16;
    return -1;
}

// Codes are sectors per cluster, and the texts assume 512-byte sectors. Any other value gives
// null, which PickClusterSize uses to refuse the code.
const char* fat_cluster_code_text(int code) {
    switch (code) {
    case 1: return "512 byte";
    case 2: return "1 KB";
    case 4: return "2 KB";
    case 8: return "4 KB";
    case 16: return "8 KB";
    case 32: return "16 KB";
    case 64: return "32 KB";
    case 128: return "64 KB";
    default: return nullptr;
    }
}

FatVolume* fat_create(const FatRegion* region, int fatType) {
    FatVolume* v = NewVolume(region, fatType);
    if (!v) return nullptr;
    FatVolumeInfo& i = *v->pInfo;
    int64_t cs = 0, cc = 0, fs = 0;
    if (!fat_pick_cluster_size(region->qwLength, 0, fatType, i.qwRootDirSectors, &cs, &cc, &fs,
                               BytesPerSector(region))) {
        EngineLog("Partition too big/small for a %s file system.Please try other cluster size.", TypeText(fatType));
        fat_volume_close(v);
        return nullptr;
    }
    SetLayout(v, cs, cc, fs);
    if (!WriteFileSystem(v, Progress{nullptr, nullptr})) {
        fat_volume_close(v);
        return nullptr;
    }
    return v;
}

FatVolume* fat_create_fat16(const FatRegion* region) { return fat_create(region, kFatType16); }
FatVolume* fat_create_fat32(const FatRegion* region) { return fat_create(region, kFatType32); }

int CFatEngine::PickClusterSize(int64_t size, int code, int64_t extra, int type, int64_t rootSectors,
                                int64_t* clusterSectors, int64_t* clusterCount, int64_t* fatSectors,
                                uint32_t bytesPerSector) {
    // Code 1 does not fix the size: it hands the choice to fat_pick_cluster_size, like fat_create
    // does. Any other accepted code is the cluster size in sectors.
    if (!clusterSectors || !clusterCount || !fatSectors || !fat_cluster_code_text(code)) return 0;
    if (code == 1)
        return fat_pick_cluster_size(size, extra, type, rootSectors, clusterSectors, clusterCount, fatSectors,
                                     bytesPerSector);
    if (!fat_layout_for_cluster_size(size, extra, type, rootSectors, code, clusterCount, fatSectors, bytesPerSector))
        return 0;
    *clusterSectors = code;
    return 1;
}

// A volume is built only to learn the root sectors for the type. It is closed again, and nothing
// is written.
bool CFatEngine::CanFormat(FatRegion* region, int code, const char* typeName) {
    const int type = fat_type_from_name(typeName);
    FatVolume* v = NewVolume(region, type);
    if (!v) return false;
    int64_t cs = 0, cc = 0, fs = 0;
    const bool can = PickClusterSize(region->qwLength, code, 0, type, v->pInfo->qwRootDirSectors, &cs, &cc, &fs,
                                     BytesPerSector(region)) != 0;
    fat_volume_close(v);
    return can;
}

int CFatEngine::Format(FatRegion* region, int code, const char* label, const char* typeName, uint64_t* percent,
                       uint64_t* counter) {
    const int type = fat_type_from_name(typeName);
    if (type < 0) {
        EngineLog("%s is no file system type this engine formats.", typeName ? typeName : "(none)");
        return 0;
    }
    FatVolume* v = NewVolume(region, type);
    if (!v) return 0;
    FatVolumeInfo& i = *v->pInfo;
    const uint32_t bps = BytesPerSector(region);
    int64_t cs = 0, cc = 0, fs = 0;
    if (!PickClusterSize(region->qwLength, code, 0, type, i.qwRootDirSectors, &cs, &cc, &fs, bps)) {
        const char* text = fat_cluster_code_text(code);
        EngineLog("Partition too big/small for a %s file system.Please try other cluster size.The current cluster "
                  "size is:%s",
                  TypeText(type), text ? text : "?");
        fat_volume_close(v);
        return 0;
    }
    const Progress progress{percent, counter};
    // Progress reaches 15 before the layout is set. WriteFileSystem then raises it to 30.
    progress.Step(15, 15);
    SetLayout(v, cs, cc, fs);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // RAND_MAX may be as small as 32,767. One value is shifted up 16 bits and the other is XORed
    // in, so both halves of the serial get random bits.
    i.dwSerial = (static_cast<uint32_t>(std::rand()) << 16) ^ static_cast<uint32_t>(std::rand());
    int ok = WriteFileSystem(v, progress);
    // The volume is closed before the label is written, and the label goes through the raw disk
    // handle at the region's first byte. For example, qwStart 2,048 with 512-byte sectors gives
    // 1,048,576. Without a label, the result is WriteFileSystem's.
    fat_volume_close(v);
    if (ok && label && *label)
        ok = fat_label_after_format(region->hDisk, static_cast<uint64_t>(region->qwStart) * bps, label, bps);
    return ok;
}

int CFatEngine::FormatVolume(FatDevice** device, plm::Device* handle, int code, uint64_t byteOffset,
                             const char* label, uint64_t first, uint64_t count, uint64_t last, const char* typeName,
                             uint64_t* percent, uint64_t* counter) {
    if (!device || !*device) return 0;
    FatDevice* d = *device;
    // The handle is stored on the device before the checks, and it stays there even when the call
    // is refused.
    d->hDisk = handle;
    // The label is written at the volume's first sector: a byte offset that
    // names another place would put it outside the volume.
    if (d->nBytesPerSector == 0 || byteOffset != first * d->nBytesPerSector || count == 0 ||
        last != first + count - 1) {
        EngineLog("The volume's byte offset and sectors do not agree.");
        return 0;
    }
    FatRegion region{};
    if (!fat_region_init(&region, d, static_cast<int64_t>(first), static_cast<int64_t>(count))) return 0;
    return Format(&region, code, label, typeName, percent, counter);
}

bool CFatEngine::FormatVolumeOk(FatDevice** device, plm::Device* handle, int code, uint64_t byteOffset,
                                const char* label, uint64_t first, uint64_t count, uint64_t last,
                                const char* typeName, uint64_t* percent, uint64_t* counter) {
    return FormatVolume(device, handle, code, byteOffset, label, first, count, last, typeName, percent, counter) != 0;
}

int CFatEngine::WriteLabel(plm::Device* handle, uint64_t byteOffset, const char* typeName, const char* label,
                           uint32_t bytesPerSector) {
    // The type name picks the label writer; an unknown name gives 0 and writes nothing.
    switch (fat_type_from_name(typeName)) {
    case kFatType32: return fat_label_fat32(handle, byteOffset, label, bytesPerSector);
    case kFatType16: return fat_label_fat16(handle, byteOffset, label, bytesPerSector);
    default: return 0;
    }
}

void CFatEngine::Beep() { plm::QuestionBeeps(1); }
