/*
 * Maps cluster numbers to sectors of the volume's region and moves runs of whole clusters through
 * it. Each call first checks that the volume has a cluster size and count and that the run lies in
 * clusters 2 to count + 1. Zeroing and readable allocation work in the volume's shared buffer, so
 * its previous contents are overwritten.
 */
#include "fat/volume/FatClusterIo.h"

#include <cstring>

#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"

namespace {

// The run [first, first + count) lies inside clusters 2 .. cluster count + 1.
bool RunInside(const FatVolumeInfo* info, uint64_t first, uint64_t count) {
    const uint64_t clusters = static_cast<uint64_t>(info->qwClusterCount);
    // Written as differences so first + count cannot overflow; for example, with 100 clusters,
    // first 101 and count 1 pass while count 2 fails.
    return count > 0 && first >= 2 && first - 2 < clusters && count <= clusters - (first - 2);
}

bool Usable(const FatVolume* volume) {
    return volume && volume->pInfo && volume->pRegion && volume->pInfo->qwClusterSectors > 0 &&
           volume->pInfo->qwClusterCount > 0;
}

} // namespace

int64_t fat_cluster_to_sector(const FatVolume* volume, uint64_t cluster) {
    if (!Usable(volume) || !RunInside(volume->pInfo, cluster, 1)) return 0;
    const FatVolumeInfo* info = volume->pInfo;
    // For example, cluster 5 with 8 sectors per cluster and clusters starting at sector 100 gives
    // 3 * 8 + 100 = 124. A cluster outside the volume gives 0.
    return static_cast<int64_t>(cluster - 2) * info->qwClusterSectors + info->qwClusterOffset;
}

int fat_clusters_read(const FatVolume* volume, void* buffer, uint64_t first, uint64_t count) {
    if (!Usable(volume) || !buffer || !RunInside(volume->pInfo, first, count)) return 0;
    return fat_region_read(volume->pRegion, buffer, fat_cluster_to_sector(volume, first),
                           static_cast<int64_t>(count) * volume->pInfo->qwClusterSectors);
}

int fat_clusters_write(const FatVolume* volume, const void* data, uint64_t first, uint64_t count) {
    if (!Usable(volume) || !data || !RunInside(volume->pInfo, first, count)) return 0;
    return fat_region_write(volume->pRegion, data, fat_cluster_to_sector(volume, first),
                            static_cast<int64_t>(count) * volume->pInfo->qwClusterSectors) != 0;
}

int fat_cluster_write_zero(const FatVolume* volume, uint64_t cluster) {
    if (!Usable(volume) || !volume->pInfo->pBuffer) return 0;
    const FatVolumeInfo* info = volume->pInfo;
    // The buffer holds qwBufferSectors sectors; a cluster is never larger.
    if (info->qwClusterSectors > info->qwBufferSectors) return 0;
    // Only nClusterBytes are cleared; the range check on the cluster happens in
    // fat_clusters_write.
    std::memset(info->pBuffer, 0, static_cast<size_t>(info->nClusterBytes));
    return fat_clusters_write(volume, info->pBuffer, cluster, 1);
}

uint64_t fat_cluster_alloc_readable(FatTableImage* image, const FatVolume* volume) {
    if (!image || !Usable(volume) || !volume->pInfo->pBuffer ||
        volume->pInfo->qwClusterSectors > volume->pInfo->qwBufferSectors)
        return 0;
    // Each cluster that does not read is marked bad, so no cluster is tried twice.
    for (;;) {
        const uint64_t cluster = fat_table_alloc_cluster(image);
        if (cluster == 0) return 0;
        // A cluster that reads is returned still allocated, and its data is left in the buffer.
        if (fat_clusters_read(volume, volume->pInfo->pBuffer, cluster, 1)) return cluster;
        if (!fat_table_mark_bad(image, cluster)) return 0;
    }
}
