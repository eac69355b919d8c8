/*
 * Collects a FAT12/16 cluster chain by passing the shared chain walk the FAT16 boot-sector layout.
 */
#include "engine/Fat16Chain.h"

int GetFat16ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot) {
    return GetFatClusterChain(head, start, devicePath, partitionOffset, boot, FatBootLayout::Fat16);
}
