/*
 * Records which clusters each chain holds in the volume's flag words, and reads those words back
 * as a cluster's usage, its sectors in use, or a fragment's usage. fat_record_chain follows one
 * chain link by link through the FAT image. It stamps every cluster's usage and stores the fill of
 * the last one. The readers decode that same layout. The flags must start at zero
 * (fat_cluster_walk clears them), because any nonzero usage is read as "already counted".
 */
#include "fat/volume/FatClusterUsage.h"

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "fat/volume/FatEngineException.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"

namespace {

constexpr uint32_t kUsageShift = 6;
constexpr uint32_t kFillMask = 0x3F;

bool Inside(const FatVolumeInfo& info, uint64_t cluster) {
    return cluster >= 2 && cluster < uint64_t(info.qwClusterCount) + 2;
}

} // namespace

int fat_record_chain(FatVolume* volume, const char* path, uint64_t first, int usage, int64_t sizeSectors) {
    if (!volume || !volume->pInfo || !volume->pInfo->pFat || !volume->pInfo->pClusterFlags) return 0;
    FatVolumeInfo& info = *volume->pInfo;
    const FatTableImage* fat = info.pFat;
    if (!path) path = "";
    // The `first == uint32_t(first)` test keeps a value wider than 32 bits from matching an end
    // marker once truncated. Ignore answers 1 with nothing recorded.
    if (fat_value_is_end(fat, static_cast<uint32_t>(first)) && first == uint32_t(first)) {
        return fat_throw(kFatExError, kFatExIgnoreCancel,
                         "Bad directory entry for %s: first cluster is the end of file marker.", path) == kFatExIgnore
                   ? 1
                   : 0;
    }
    int64_t counted = 0;
    uint64_t last = 0;
    // Each pass reads the next link from the image, and an end value stops the walk normally.
    for (uint64_t cluster = first; !fat_value_is_end(fat, static_cast<uint32_t>(cluster));) {
        // A link of 0 is a free entry, so the chain stopped without an end marker.
        if (cluster == 0) {
            EngineLog("Bad FAT: unterminated chain for %s.Please click MENU 'Partition - Check file system' to fix the "
                      "problem and try again.\n",
                      path);
            return 0;
        }
        // Checked before indexing pClusterFlags, which has only cluster count + 2 words.
        if (!Inside(info, cluster)) {
            EngineLog("Bad FAT: cluster %llu outside filesystem in chain for %s.  You should run dosfsck or scandisk.",
                      static_cast<unsigned long long>(cluster), path);
            return 0;
        }
        uint32_t& flags = info.pClusterFlags[cluster];
        // A cluster counted before: another chain's, or this one's own when it
        // runs back into itself; either way the walk ends here.
        if (flags >> kUsageShift) {
            EngineLog("Bad FAT: cluster %llu is cross-linked for %s.  You should run dosfsck or scandisk.",
                      static_cast<unsigned long long>(cluster), path);
            return 0;
        }
        flags = uint32_t(usage) << kUsageShift;
        ++counted;
        // Counted as each cluster is stamped, so a chain that fails part way has already added its
        // earlier clusters.
        if (usage == kFatDirectory) ++info.qwDirClusters;
        last = cluster;
        cluster = fat_table_get(fat, cluster);
    }
    // A cluster size of 0 falls back to 1 so the divisions below cannot divide by zero.
    const int64_t spc = info.qwClusterSectors > 0 ? info.qwClusterSectors : 1;
    // Clusters needed round up: 9 sectors at 4 per cluster need 3, so a chain of 2 is reported. A
    // longer chain passes. The message halves sectors to give kilobytes.
    if (sizeSectors != 0 && (sizeSectors + spc - 1) / spc > counted) {
        if (fat_throw(kFatExError, kFatExIgnoreCancel, "%s is %lldk, but it has %lld clusters (%lldk).", path,
                      static_cast<long long>(sizeSectors / 2), static_cast<long long>(counted),
                      static_cast<long long>(counted * spc / 2)) != kFatExIgnore)
            return 0;
    }
    if (last) {
        // A size of 0 (directories) or an exact multiple counts the last cluster as full. Example
        // with 8 sectors per cluster: 11 sectors leave rest 3, and fill = (192 + 7) / 8 = 24
        // 64ths. 16 sectors give fill 64, which the mask stores as 0.
        const int64_t rest = sizeSectors % spc ? sizeSectors % spc : spc;
        const uint32_t fill = static_cast<uint32_t>((rest * 64 + spc - 1) / spc);
        // Only the fill bits change; the usage bits stamped in the loop stay.
        info.pClusterFlags[last] = (info.pClusterFlags[last] & ~kFillMask) | (fill & kFillMask);
    }
    return 1;
}

int fat_cluster_usage(const FatVolume* volume, uint64_t cluster) {
    if (!volume || !volume->pInfo || !volume->pInfo->pClusterFlags || !Inside(*volume->pInfo, cluster)) return 0;
    return static_cast<int>(volume->pInfo->pClusterFlags[cluster] >> kUsageShift & 3);
}

// A stored fill of 0 counts the whole cluster; this covers every cluster but a chain's last one.
// Fill 24 with 8 sectors per cluster gives 24 * 8 / 64 = 3 sectors.
int64_t fat_cluster_used_sectors(const FatVolume* volume, uint64_t cluster) {
    if (fat_cluster_usage(volume, cluster) == kFatUnused) return 0;
    const uint32_t fill = volume->pInfo->pClusterFlags[cluster] & kFillMask;
    return (fill ? fill : 64) * volume->pInfo->qwClusterSectors / 64;
}

int fat_fragment_usage(const FatVolume* volume, int64_t fragment) {
    if (!volume || !volume->pInfo || fragment < 0) return 0;
    const FatVolumeInfo& info = *volume->pInfo;
    if (info.nClusterFragments <= 0 || info.qwFragmentSectors <= 0) return 0;
    // Fragments are numbered from cluster 2's first one. With 4 per cluster, fragment 9 is cluster
    // 4, place 1.
    const uint64_t cluster = uint64_t(fragment / info.nClusterFragments) + 2;
    const int64_t place = fragment % info.nClusterFragments;
    const int usage = fat_cluster_usage(volume, cluster);
    if (usage == kFatUnused || usage == kFatBadCluster) return usage;
    // Unused and bad clusters answer for every fragment. Otherwise, with 3 used sectors and 2
    // sectors per fragment, (3 - 1) / 2 = 1, so places 0 and 1 answer the usage and places 2 and 3
    // answer 0.
    return (fat_cluster_used_sectors(volume, cluster) - 1) / info.qwFragmentSectors >= place ? usage : 0;
}
