/*
 * Decides the cluster size, cluster count and FAT size the engine would give a region, then checks
 * an opened volume against that choice, its FSInfo free count and its FAT copies. ChosenLayout
 * feeds the volume's own fields into fat_pick_cluster_size, and SameLayout compares the result
 * with what the boot sector gave. fat_check_sizes_and_copies raises its findings through fat_throw
 * so a handler may ignore them, while VerifyVolume only logs and fails. fat_compare_layout and
 * fat_size_for_layout turn the same choice into a search for the smallest size that reaches a
 * wanted layout.
 */
#include "fat/tools/FatVolumeCheck.h"

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "fat/tools/FatLayout.h"
#include "fat/volume/FatBootRecord.h"
#include "fat/volume/FatClusterUsage.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatEngineException.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"
#include "platform/ByteView.h"

namespace {

constexpr const char* kNoConfiguration = "There are no possible configurations for this FAT type.";
constexpr uint32_t kFsInfoCountUnknown = 0xFFFFFFFF;

// Upper bound, in sectors, on the cluster sizes fat_pick_cluster_size tries: 128 for FAT32, 64 for
// FAT16 and 1 for any other type.
int64_t LargestCluster(int fatType) { return fatType == kFatType32 ? 128 : fatType == kFatType16 ? 64 : 1; }

struct Layout {
    int64_t clusterSectors = 0, clusterCount = 0, fatSectors = 0;
};

// The layout the engine would give the volume's region.
bool ChosenLayout(const FatVolumeInfo& info, int64_t length, uint32_t bytesPerSector, Layout& layout) {
    // The sectors before the FAT beyond the type's minimum reserved count are passed on as extra
    // sectors, so a volume with more reserved sectors than the minimum is judged with them.
    return fat_pick_cluster_size(length, info.qwFatOffset - fat_min_reserved(info.nFatType), info.nFatType,
                                 info.qwRootDirSectors, &layout.clusterSectors, &layout.clusterCount,
                                 &layout.fatSectors, bytesPerSector) != 0;
}

// Cluster size, cluster count and FAT sectors must all match; the FAT count and root entries are
// not compared.
bool SameLayout(const FatVolumeInfo& info, const Layout& layout) {
    return info.qwClusterSectors == layout.clusterSectors && info.qwClusterCount == layout.clusterCount &&
           info.qwFatSectors == layout.fatSectors;
}

// Cluster sizes in kilobytes.
long long Kb(const FatVolumeInfo& info, int64_t sectors) {
    // Bytes per sector are taken as cluster bytes over cluster sectors, with a zero cluster size
    // counted as 1. For example, 4096 bytes in 8 sectors gives 512, so 16 sectors print as 16 *
    // 512 / 1024 = 8.
    return static_cast<long long>(sectors * (info.nClusterBytes / (info.qwClusterSectors ? info.qwClusterSectors : 1)) /
                                  1024);
}

} // namespace

int fat_pick_cluster_size(int64_t size, int64_t extra, int fatType, int64_t rootSectors, int64_t* clusterSectors,
                          int64_t* clusterCount, int64_t* fatSectors, uint32_t bytesPerSector) {
    if (!clusterSectors || !clusterCount || !fatSectors) return 0;
    int64_t start = 1;
    // FAT16 begins at the type's smallest cluster. FAT32 begins at 1 and doubles while below size
    // / 2,000,000; for example, 8,000,000 sectors gives a limit of 4, so the start goes 1, 2, 4.
    if (fatType == kFatType16) start = fat_smallest_cluster(fatType);
    // The start never passes the type's largest cluster: a larger one would
    // not fit the boot sector's 8-bit field.
    if (fatType == kFatType32)
        while (start < size / 2000000 && start < LargestCluster(fatType)) start *= 2;
    // Each try asks fat_layout_for_cluster_size for the count and FAT size; only a try that fits
    // records its cluster size.
    auto fits = [&](int64_t sectors) {
        if (!fat_layout_for_cluster_size(size, extra, fatType, rootSectors, sectors, clusterCount, fatSectors,
                                         bytesPerSector))
            return false;
        *clusterSectors = sectors;
        return true;
    };
    // The search goes upward first, so the result is the smallest fitting size at or above start.
    // Only if none fits does it go down to the type's smallest, then try 4, 2 and 1 sectors
    // whatever the type.
    for (int64_t s = start; s <= LargestCluster(fatType); s *= 2)
        if (fits(s)) return 1;
    for (int64_t s = start; s >= fat_smallest_cluster(fatType) && s > 0; s /= 2)
        if (fits(s)) return 1;
    for (int64_t s : {4, 2, 1})
        if (fits(s)) return 1;
    return 0;
}

int fat_check_sizes_and_copies(FatVolume* volume, uint32_t bytesPerSector) {
    if (!volume || !volume->pInfo || !volume->pRegion) return 0;
    const FatVolumeInfo& info = *volume->pInfo;
    Layout chosen;
    if (!ChosenLayout(info, volume->pRegion->qwLength, bytesPerSector, chosen)) {
        // Continues only when the handler answers ignore; any other answer returns 0 before the
        // copies are checked.
        if (fat_throw(kFatExBug, kFatExIgnoreCancel, "%s", kNoConfiguration) != kFatExIgnore) return 0;
    } else if (info.nFatType == kFatType16 && !SameLayout(info, chosen)) {
        if (fat_throw(kFatExWarning, kFatExIgnoreCancel,
                      "File system doesn't have expected sizes for Windows to like it.  Cluster size is %lldk (%lldk "
                      "expected); number of clusters is %lld (%lld expected); size of FATs is %lld sectors (%lld "
                      "expected).",
                      Kb(info, info.qwClusterSectors), Kb(info, chosen.clusterSectors),
                      static_cast<long long>(info.qwClusterCount), static_cast<long long>(chosen.clusterCount),
                      static_cast<long long>(info.qwFatSectors), static_cast<long long>(chosen.fatSectors)) !=
            kFatExIgnore)
            return 0;
    }
    if (!fat_table_check_copies(volume, bytesPerSector)) return 0;
    // Set only after every check passed or was ignored.
    volume->bChecked = 1;
    return 1;
}

// Takes ownership of the volume: it is destroyed on every path, success included, so the caller
// must not use it afterwards. The steps run in order, each needing the fields the one before
// filled: boot sector, derived layout, FSInfo on FAT32, first FAT, buffers, cluster walk, then the
// layout, free count and copy checks.
int CFatEngine::VerifyVolume(FatVolume* volume, const FatRegion* /*region: the volume's own copy is used*/) {
    if (!volume || !volume->pInfo || !volume->pRegion || !volume->pRegion->pDevice) {
        fat_volume_destroy(volume);
        return 0;
    }
    FatVolumeInfo& info = *volume->pInfo;
    const uint32_t bytesPerSector = volume->pRegion->pDevice->nBytesPerSector;
    auto fail = [volume]() {
        fat_volume_destroy(volume);
        return 0;
    };
    if (!fat_boot_load_check(&info, volume->pRegion) || !fat_boot_derive(&info, volume)) return fail();
    volume->pType = fat_type_tag(info.nFatType);
    if (info.nFatType == kFatType32 && !fat_fsinfo_load(info.abFsInfo, volume)) return fail();
    // Progress is set to a tenth of the cluster count done, for example 50,000 of 500,000, before
    // the FAT is loaded and walked.
    g_qwEngineProgressTotal = static_cast<uint64_t>(info.qwClusterCount);
    g_qwEngineProgressDone = static_cast<uint64_t>(info.qwClusterCount / 10);
    if (!fat_table_load_first(volume, bytesPerSector) || !fat_volume_alloc_buffers(volume, bytesPerSector) ||
        !fat_cluster_walk(volume, bytesPerSector))
        return fail();
    Layout chosen;
    if (!ChosenLayout(info, volume->pRegion->qwLength, bytesPerSector, chosen)) {
        // No handler is asked here: a failed choice, or a FAT16 mismatch below, always fails the
        // check.
        EngineLog("%s", kNoConfiguration);
        return fail();
    }
    if (info.nFatType == kFatType16 && !SameLayout(info, chosen)) {
        EngineLog("File system doesn't have expected sizes for Windows to like it. Cluster size is %lldk (%lldk "
                  "expected); number of clusters is %lld (%lld expected); size of FATs is %lld sectors (%lld "
                  "expected).",
                  Kb(info, info.qwClusterSectors), Kb(info, chosen.clusterSectors),
                  static_cast<long long>(info.qwClusterCount), static_cast<long long>(chosen.clusterCount),
                  static_cast<long long>(info.qwFatSectors), static_cast<long long>(chosen.fatSectors));
        return fail();
    }
    if (info.nFatType == kFatType32) {
        // 0xFFFFFFFF is the count "not known", which any sound volume may
        // carry: only a count given and wrong fails the volume.
        const uint32_t reported = plm::ByteView(info.abFsInfo, sizeof info.abFsInfo).u32(488);
        // The comparison is against the free count held in the volume's FAT image once the cluster
        // walk has run.
        if (reported != kFsInfoCountUnknown && int64_t(reported) != info.pFat->qwFreeCount) {
            EngineLog("File system is reporting the free space as %lu clusters, not %lld clusters.",
                      static_cast<unsigned long>(reported), static_cast<long long>(info.pFat->qwFreeCount));
            return fail();
        }
    }
    if (!fat_table_check_copies(volume, bytesPerSector)) return fail();
    volume->bChecked = 1;
    fat_volume_destroy(volume);
    return 1;
}

int CFatEngine::CheckVolume(plm::Device* handle, int64_t start, int64_t count, uint64_t deviceLength,
                            uint32_t bytesPerSector, int* result) {
    int passed = 0;
    FatDevice device{};
    // Device and region live on this stack frame, so the volume built on them must be gone before
    // return; VerifyVolume destroys it.
    fat_device_init(&device, handle, "", bytesPerSector, deviceLength);
    FatRegion region{};
    if (handle && fat_region_init(&region, &device, start, count)) {
        if (FatVolume* volume = fat_volume_alloc(&region)) passed = VerifyVolume(volume, &region);
    }
    // The result is written even for a null handle, as 0.
    if (result) *result = passed;
    // Cleared on every path, failures included.
    g_bEngineBusy = false;
    return passed;
}

int fat_compare_layout(int64_t size, int fatType, int64_t clusterSectors, int64_t clusterCount) {
    int64_t sectors = 0, count = 0, fat = 0;
    // A size with no layout compares as -1, so the search below moves past it upward.
    if (!fat_pick_cluster_size(size, 0, fatType, fatType == kFatType16 ? 16 : 0, &sectors, &count, &fat, 512))
        return -1;
    // A larger chosen cluster size is above whatever the counts are; for example, chosen 8 against
    // wanted 4 gives 1.
    if (sectors != clusterSectors) return sectors < clusterSectors ? -1 : 1;
    return count < clusterCount ? -1 : count > clusterCount ? 1 : 0;
}

int64_t fat_size_for_layout(int64_t low, int64_t high, int fatType, int64_t clusterSectors, int64_t clusterCount) {
    // Keeps low below and high at or above the wanted layout, halving the gap until they are
    // adjacent. For example, with low 0 and high 8: mid 4 below sets low 4, mid 6 at or above sets
    // high 6, mid 5 below sets low 5, and 6 is returned. The result is exact only where the
    // comparison rises with size.
    while (low < high - 1) {
        const int64_t mid = low + (high - low) / 2;
        if (fat_compare_layout(mid, fatType, clusterSectors, clusterCount) >= 0)
            high = mid;
        else
            low = mid;
    }
    return high;
}
