/*
 * Holds one FAT copy in memory as raw entries and keeps the free and bad counters in step with
 * every change. fat_table_create or ImageLike sizes a buffer to whole sectors, fat_table_load_copy
 * fills it from the volume's region and recounts, and fat_table_get, fat_table_set and the mark
 * and alloc helpers read and change entries. fat_table_store_copy and fat_table_store_all write
 * the buffer back to each copy's sectors. fat_table_load_first attaches the image to
 * FatVolumeInfo::pFat, and fat_table_check_copies compares the other copies with it.
 */
#include "fat/volume/FatTableImage.h"

#include <cstring>

#include "common/EngineLog.h"
#include "fat/format/FatChain.h"
#include "fat/volume/FatEngineException.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatVolume.h"
#include "platform/ByteView.h"

namespace {

// Low 28 bits of a FAT32 entry: Store keeps the bits above them from the buffer, and fat_table_set
// clears them from the value.
constexpr uint32_t kMask32 = 0x0FFFFFFF;

// Type 2 is FAT32 (32-bit entries in Raw); any other type gets the 16-bit values, so type 1 gives
// 0xFFF7.
uint32_t BadValue(int type) { return type == 2 ? 0x0FFFFFF7 : 0xFFF7; }
// The value written to end a chain, and the one fat_table_get answers for a cluster outside the
// table.
uint32_t EndWritten(int type) { return type == 2 ? 0x0FFFFFFF : 0xFFF8; }

// Clusters 0 .. count + 1 are inside, and only while the counted clusters fit the buffer: with
// count 10 and capacity 12, cluster 11 passes and 12 fails. A null image fails every cluster.
bool Inside(const FatTableImage* image, uint64_t cluster) {
    return image && uint64_t(image->qwClusterCount) + 2 <= uint64_t(image->qwCapacity) && cluster < uint64_t(image->qwClusterCount) + 2;
}

// The raw entry (FAT32 without its reserved bits); the caller checked the
// cluster. The image holds FAT16 and FAT32 entries only: any other type
// reads as free.
uint32_t Raw(const FatTableImage& image, uint64_t cluster) {
    const uint32_t bits = image.nFatType == 2 ? 32 : image.nFatType == 1 ? 16 : 0;
    uint32_t value = 0;
    // The view spans the whole buffer, so the decoder can reach any entry that Inside allowed.
    const plm::ByteView entries(image.pEntries, static_cast<size_t>(image.qwDataBytes));
    if (bits) FatEntryFromTable(entries, bits, cluster, value);
    return value;
}

// Writes one entry least significant byte first, with no range check: every caller checks the
// cluster first.
void Store(FatTableImage& image, uint64_t cluster, uint32_t value) {
    if (image.nFatType == 2) {
        uint8_t* at = image.pEntries + cluster * 4;
        // Keeps the upper four bits of the stored entry: 0xA0000000 stored and 0x12345678 given
        // leave 0xA2345678.
        const uint32_t kept = plm::ByteView(at, 4).u32(0) & ~kMask32;
        const uint32_t v = kept | (value & kMask32);
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    } else if (image.nFatType == 1) {
        // FAT16 entries take the low 16 bits; any other type writes nothing.
        uint8_t* at = image.pEntries + cluster * 2;
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
    }
}

// The clusters the volume's FAT copies hold, in bytes.
uint64_t CopyBytes(const FatVolume& volume, uint32_t bytesPerSector) {
    return uint64_t(volume.pInfo->qwFatSectors) * bytesPerSector;
}

// Loading, storing and checking copies need both the info (offsets, counts) and the region the
// sectors go through.
bool VolumeUsable(const FatVolume* volume) { return volume && volume->pInfo && volume->pRegion; }

} // namespace

// Any type other than 2 gets 2 bytes.
int fat_entry_size(int fatType) { return fatType == 2 ? 4 : 2; }

FatTableImage* fat_table_create(int fatType, uint64_t entryCount, uint32_t bytesPerSector) {
    // Fewer than two entries would leave a negative cluster count, since entries 0 and 1 are not
    // clusters.
    if (bytesPerSector == 0 || bytesPerSector % 512 != 0 || entryCount < 2) return nullptr;
    const uint64_t size = static_cast<uint64_t>(fat_entry_size(fatType));
    // The buffer's length is an int on the record: no FAT is anywhere near it.
    if (entryCount > (0x7FFFFFFFull - bytesPerSector) / size) return nullptr;
    auto* image = static_cast<FatTableImage*>(fat_alloc(sizeof(FatTableImage)));
    if (!image) return nullptr;
    image->nFatType = fatType;
    image->qwClusterCount = static_cast<int64_t>(entryCount - 2);
    image->qwFreeCount = static_cast<int64_t>(entryCount - 2);
    // Rounds the table up to whole sectors so a full-sector load or store stays in the buffer:
    // FAT16, 1000 entries and 512-byte sectors give 2000 bytes, 4 sectors, a capacity of 1024
    // entries and 2048 bytes.
    const uint64_t sectors = (entryCount * size + bytesPerSector - 1) / bytesPerSector;
    image->qwCapacity = static_cast<int64_t>(sectors * bytesPerSector / size);
    image->qwDataBytes = static_cast<int64_t>(uint64_t(image->qwCapacity) * size);
    image->pEntries = static_cast<uint8_t*>(fat_alloc(static_cast<size_t>(image->qwDataBytes)));
    // The record goes with the failed buffer, so no half-made image is returned.
    if (!image->pEntries) {
        fat_free(image);
        return nullptr;
    }
    fat_table_reset(image);
    return image;
}

void fat_table_reset(FatTableImage* image) {
    if (!image) return;
    std::memset(image->pEntries, 0, static_cast<size_t>(image->qwDataBytes));
    // Entries 0 and 1 go through Store, not fat_table_set, so they leave the counters alone; the
    // free count is then set to every cluster.
    Store(*image, 0, image->nFatType == 2 ? 0x0FFFFFF8 : 0xFFF8);
    Store(*image, 1, image->nFatType == 2 ? 0x0FFFFFFF : 0xFFFF);
    image->qwFreeCount = image->qwClusterCount;
    image->qwBadCount = 0;
    // Allocation searches from the cluster after this one, so 1 starts the next search at cluster
    // 2.
    image->qwLastAllocated = 1;
}

void fat_table_free(FatTableImage* image) {
    if (!image) return;
    fat_free(image->pEntries);
    fat_free(image);
}

int fat_table_set_cluster_count(FatTableImage* image, uint64_t clusterCount) {
    // A count whose clusters would pass the buffer's capacity is refused and the image left as it
    // was; otherwise the counters are rebuilt for the new range.
    if (!image || clusterCount + 2 > uint64_t(image->qwCapacity)) return 0;
    image->qwClusterCount = static_cast<int64_t>(clusterCount);
    fat_table_recount(image);
    return 1;
}

void fat_table_recount(FatTableImage* image) {
    // A cluster count too large for the buffer leaves the counters untouched.
    if (!image || uint64_t(image->qwClusterCount) + 2 > uint64_t(image->qwCapacity)) return;
    image->qwFreeCount = image->qwBadCount = 0;
    const uint32_t bad = BadValue(image->nFatType);
    // Only clusters 2 .. count + 1 are counted; entries 0 and 1 are neither free nor bad.
    for (uint64_t c = 2; c < uint64_t(image->qwClusterCount) + 2; ++c) {
        const uint32_t v = Raw(*image, c);
        if (v == 0) ++image->qwFreeCount;
        else if (v == bad) ++image->qwBadCount;
    }
}

uint32_t fat_table_get(const FatTableImage* image, uint64_t cluster) {
    if (!Inside(image, cluster)) {
        // The end of the chain the caller walks, not the end of the program.
        EngineLog("fat_table_get: cluster outside filesystem");
        // A null image answers the FAT32 end value.
        return EndWritten(image ? image->nFatType : 2);
    }
    return Raw(*image, cluster);
}

int fat_table_set(FatTableImage* image, uint64_t cluster, uint32_t value) {
    if (!Inside(image, cluster)) {
        EngineLog("fat_table_set: cluster %lld outside filesystem", static_cast<long long>(cluster));
        return 0;
    }
    // The value is cut to the entry width before the comparisons, so the counters see what will be
    // stored.
    if (image->nFatType == 1) value &= 0xFFFF;
    if (image->nFatType == 2) value &= kMask32;
    const uint32_t old = Raw(*image, cluster);
    // Counters follow transitions: nonzero to zero adds a free cluster (and drops one bad when the
    // old value was bad); zero to nonzero removes one. Writing the bad value does not raise the
    // bad count here; fat_table_mark_bad does that.
    if (value == 0 && old != 0) {
        ++image->qwFreeCount;
        if (old == BadValue(image->nFatType) && image->qwBadCount) --image->qwBadCount;
    } else if (value != 0 && old == 0 && image->qwFreeCount) {
        --image->qwFreeCount;
    }
    Store(*image, cluster, value);
    return 1;
}

// Answers the first free cluster after the last one handed out, going round all clusters once. It
// does not write the entry, so the free count only falls when the caller sets it.
uint64_t fat_table_alloc_cluster(FatTableImage* image) {
    if (image && image->qwClusterCount > 0 && uint64_t(image->qwClusterCount) + 2 <= uint64_t(image->qwCapacity)) {
        const uint64_t n = uint64_t(image->qwClusterCount);
        for (uint64_t i = 0; i < n; ++i) {
            // With 10 clusters and cluster 5 last allocated, the search runs 6 .. 11, then 2 .. 5;
            // with 11 last, it starts again at 2.
            const uint64_t c = 2 + (image->qwLastAllocated - 1 + i) % n;  // the one after the last, wrapping
            if (Raw(*image, c) == 0) {
                image->qwLastAllocated = static_cast<int64_t>(c);
                return c;
            }
        }
    }
    EngineLog("fat table alloc cluster: no free clusters");
    // 0 is never a data cluster, since clusters start at 2.
    return 0;
}

int fat_table_mark_end(FatTableImage* image, uint64_t cluster) {
    // Only FAT16 and FAT32 images can be marked.
    if (!image || (image->nFatType != 1 && image->nFatType != 2)) return 0;
    return fat_table_set(image, cluster, EndWritten(image->nFatType));
}

int fat_table_mark_bad(FatTableImage* image, uint64_t cluster) {
    if (!image || (image->nFatType != 1 && image->nFatType != 2)) return 0;
    // Read before the write so a cluster already bad is not counted twice; fat_table_set lowers
    // the free count when a free cluster turns bad.
    const bool already = Inside(image, cluster) && Raw(*image, cluster) == BadValue(image->nFatType);
    if (!fat_table_set(image, cluster, BadValue(image->nFatType))) return 0;
    if (!already) ++image->qwBadCount;
    return 1;
}

int fat_table_mark_free(FatTableImage* image, uint64_t cluster) { return fat_table_set(image, cluster, 0); }

bool fat_value_is_free(const FatTableImage*, uint32_t value) { return value == 0; }
bool fat_value_is_bad(const FatTableImage* image, uint32_t value) {
    return image && value == BadValue(image->nFatType);
}
bool fat_value_is_end(const FatTableImage* image, uint32_t value) {
    // The bad value counts as an end too: on FAT16 any value from 0xFFF7 up. A null image answers
    // false.
    return image && value >= BadValue(image->nFatType);
}
bool fat_value_is_used(const FatTableImage* image, uint32_t value) {
    // With a null image every nonzero value counts as used.
    return value != 0 && !fat_value_is_bad(image, value);
}
// These go through fat_table_get, so a cluster outside the table reads as the end value: not free,
// not bad, and in use.
bool fat_cluster_is_free(const FatTableImage* image, uint64_t cluster) {
    return fat_table_get(image, cluster) == 0;
}
bool fat_cluster_is_bad(const FatTableImage* image, uint64_t cluster) {
    return fat_value_is_bad(image, fat_table_get(image, cluster));
}
bool fat_cluster_is_free_or_bad(const FatTableImage* image, uint64_t cluster) {
    const uint32_t v = fat_table_get(image, cluster);
    return v == 0 || fat_value_is_bad(image, v);
}
bool fat_cluster_is_in_use(const FatTableImage* image, uint64_t cluster) {
    return !fat_cluster_is_free_or_bad(image, cluster);
}

int fat_table_load_copy(FatTableImage* image, const FatVolume* volume, int copy, uint32_t bytesPerSector) {
    if (!image || !VolumeUsable(volume) || copy < 0) return 0;
    const FatVolumeInfo& info = *volume->pInfo;
    // The image must hold a whole copy. The buffer is zeroed first, so entries past the copy read
    // as free.
    if (uint64_t(image->qwDataBytes) < CopyBytes(*volume, bytesPerSector)) return 0;
    std::memset(image->pEntries, 0, static_cast<size_t>(image->qwDataBytes));
    // Copies lie one after another: with a FAT offset of 32 and 100 sectors per copy, copy 1
    // starts at sector 132 of the region.
    const int64_t first = info.qwFatOffset + int64_t(copy) * info.qwFatSectors;
    if (!fat_region_read(volume->pRegion, image->pEntries, first, static_cast<int64_t>(info.qwFatSectors))) return 0;
    // Byte 21 of the boot sector image is compared with the first byte of entry 0. A mismatch
    // fails the load, and the log numbers the copy from 1.
    const uint8_t media = info.abBoot[21];
    if (image->pEntries[0] != media) {
        EngineLog("FAT %d media %x doesn't match the boot sector's media %x.  You should probably run scandisk.",
                  copy + 1, image->pEntries[0], media);
        return 0;
    }
    // The cluster count comes from the boot sector, then the counters are rebuilt from the loaded
    // entries.
    image->qwClusterCount = info.qwClusterCount;
    fat_table_recount(image);
    return 1;
}

int fat_table_store_copy(const FatTableImage* image, const FatVolume* volume, int copy, uint32_t bytesPerSector) {
    if (!image || !VolumeUsable(volume) || copy < 0) return 0;
    const FatVolumeInfo& info = *volume->pInfo;
    // A buffer smaller than one copy is refused before anything is written.
    if (CopyBytes(*volume, bytesPerSector) > uint64_t(image->qwDataBytes)) return 0;
    const int64_t first = info.qwFatOffset + int64_t(copy) * info.qwFatSectors;
    // Any nonzero byte count from the region write counts as success.
    return fat_region_write(volume->pRegion, image->pEntries, first, static_cast<int64_t>(info.qwFatSectors)) > 0;
}

// Copies are written in order and the first failure stops the rest, leaving the earlier copies
// written. A volume with no copies answers 1.
int fat_table_store_all(const FatTableImage* image, const FatVolume* volume, uint32_t bytesPerSector) {
    if (!VolumeUsable(volume)) return 0;
    for (int n = 0; n < volume->pInfo->nFatCount; ++n)
        if (!fat_table_store_copy(image, volume, n, bytesPerSector)) return 0;
    return 1;
}

namespace {

// Sizes a scratch image to one FAT copy, using the sector size implied by the cluster geometry
// rather than bytesPerSector. For example, 4096-byte clusters of 8 sectors give 512, and a
// 100-sector FAT32 copy of 51200 bytes gives 12800 entries. Zero cluster sectors give a sector
// size of 0, which fat_table_create refuses.
FatTableImage* ImageLike(const FatVolume& volume, uint32_t bytesPerSector) {
    const FatVolumeInfo& info = *volume.pInfo;
    const uint64_t sectorBytes = info.qwClusterSectors > 0 ? uint64_t(info.nClusterBytes) / uint64_t(info.qwClusterSectors) : 0;
    return fat_table_create(info.nFatType, CopyBytes(volume, bytesPerSector) / fat_entry_size(info.nFatType),
                            static_cast<uint32_t>(sectorBytes));
}

} // namespace

int fat_table_load_first(FatVolume* volume, uint32_t bytesPerSector) {
    if (!VolumeUsable(volume)) return 0;
    FatTableImage* image = ImageLike(*volume, bytesPerSector);
    if (!image) return 0;
    // The image is attached to the info only after copy 0 loads; a failed load frees it.
    if (!fat_table_load_copy(image, volume, 0, bytesPerSector)) {
        fat_table_free(image);
        return 0;
    }
    volume->pInfo->pFat = image;
    return 1;
}

int fat_table_check_copies(FatVolume* volume, uint32_t bytesPerSector) {
    if (!VolumeUsable(volume) || !volume->pInfo->pFat) return 0;
    FatTableImage* other = ImageLike(*volume, bytesPerSector);
    if (!other) return 0;
    // Copies 1 .. count - 1 are loaded in turn into one scratch image, which is freed on every way
    // out. A load failure answers 0 at once. A mismatch raises an error whose handler can answer
    // ignore to go on; any other answer ends with 0.
    for (int n = 1; n < volume->pInfo->nFatCount; ++n) {
        if (!fat_table_load_copy(other, volume, n, bytesPerSector)) {
            fat_table_free(other);
            return 0;
        }
        if (!fat_table_equal(volume->pInfo->pFat, other) &&
            fat_throw(kFatExError, kFatExIgnore | kFatExCancel,
                      "The FATs don't match.  If you don't know what this means, then select cancel, run scandisk "
                      "on the file system, and then come back.") != kFatExIgnore) {
            fat_table_free(other);
            return 0;
        }
    }
    fat_table_free(other);
    return 1;
}

// Entries are compared as Raw reads them, so FAT32 copies that differ only in their reserved bits
// compare equal. Entries past count + 1 are not compared.
bool fat_table_equal(const FatTableImage* a, const FatTableImage* b) {
    if (!a || !b || a->qwClusterCount != b->qwClusterCount) return false;
    // Both buffers must hold clusters up to count + 1 before any entry is read.
    if (a->qwClusterCount < 0 || !Inside(a, uint64_t(a->qwClusterCount) + 1) || !Inside(b, uint64_t(b->qwClusterCount) + 1))
        return false;
    for (uint64_t c = 0; c < uint64_t(a->qwClusterCount) + 2; ++c)
        if (Raw(*a, c) != Raw(*b, c)) return false;
    return true;
}
