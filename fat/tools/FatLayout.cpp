/*
 * Works out how a FAT file system of a given sector count splits into reserved sectors, two FAT
 * copies, an optional root area and clusters. fat_layout_for_cluster_size settles the FAT size and
 * cluster count for one cluster size. fat_choose_cluster_size calls it with halving cluster sizes
 * until one lands inside the type's cluster limits. Type 2 is the FAT32 layout, with 32 reserved
 * sectors, 4-byte entries and no separate root area; type 1 uses 2-byte entries.
 */
#include "fat/tools/FatLayout.h"

int64_t fat_min_reserved(int fatType) { return fatType == 2 ? 32 : 1; }

int64_t fat_cluster_limit_high(int fatType) {
    return fatType == 2 ? 0x0FFFFFF0 : fatType == 1 ? 0xFFF0 : 0xFF0;
}

int64_t fat_cluster_limit_low(int fatType) { return fatType == 2 ? 65525 : fatType == 1 ? 32760 : 2040; }

int64_t fat_entries_in_sector(int fatType, uint32_t bytesPerSector) {
    return fatType == 2 ? bytesPerSector / 4 : fatType == 1 ? bytesPerSector / 2 : int64_t(bytesPerSector) * 3 / 2;
}

int64_t fat_smallest_cluster(int fatType) { return fatType == 1 ? 2 : 1; }

int fat_layout_for_cluster_size(int64_t size, int64_t extra, int fatType, int64_t rootSectors, int64_t clusterSectors,
                                int64_t* clusterCount, int64_t* fatSectors, uint32_t bytesPerSector) {
    const int64_t perSector = fat_entries_in_sector(fatType, bytesPerSector);
    if (!clusterCount || !fatSectors || clusterSectors <= 0 || perSector <= 0) return 0;
    if (clusterSectors > kFatMaxClusterSectors || clusterSectors * bytesPerSector > kFatMaxClusterBytes ||
        size > kFatMaxSectorCount)
        return 0;
    int64_t space = size - fat_min_reserved(fatType) - extra;
    if (fatType != 2) space -= rootSectors;
    int64_t fat = 0, clusters = 0;
    // Each FAT size shrinks the cluster count, which may shrink the FAT again, so two rounds
    // settle it. Example: 1,048,576 sectors, type 1, root 32, 16-sector clusters, 512-byte
    // sectors: space 1,048,543; 65,533 clusters need 256 FAT sectors, then 65,501 clusters still
    // need 256.
    for (int pass = 0; pass < 2; ++pass) {
        const int64_t clusterSpace = fatType == 2 ? space - fat : space - 2 * fat;
        clusters = clusterSpace / clusterSectors;
        fat = (clusters + 2 + perSector - 1) / perSector;
    }
    // The count is taken again with both copies subtracted, and the FAT only grows to cover it,
    // never shrinks.
    clusters = (space - 2 * fat) / clusterSectors;
    const int64_t needed = (clusters + 2 + perSector - 1) / perSector;
    if (needed > fat) fat = needed;
    if (clusters > fat_cluster_limit_high(fatType) || clusters < fat_cluster_limit_low(fatType)) return 0;
    *clusterCount = clusters;
    *fatSectors = fat;
    return 1;
}

int fat_choose_cluster_size(const FatRegion* region, int64_t extra, int fatType, int64_t rootSectors,
                            int64_t firstClusterSize, int64_t* clusterSectors, int64_t* clusterCount,
                            int64_t* fatSectors, uint32_t bytesPerSector) {
    if (!region || bytesPerSector == 0 || bytesPerSector % 512 != 0 || !clusterSectors || !clusterCount || !fatSectors)
        return 0;
    // The outputs change only when a size fits. The test size > 0 ends the halving when the start
    // is zero or negative.
    for (int64_t size = firstClusterSize; size >= fat_smallest_cluster(fatType) && size > 0; size /= 2) {
        if (fat_layout_for_cluster_size(region->qwLength, extra, fatType, rootSectors, size, clusterCount, fatSectors,
                                        bytesPerSector)) {
            *clusterSectors = size;
            return 1;
        }
    }
    return 0;
}
