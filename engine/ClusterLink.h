// One cluster of a FAT chain. A chain list starts with a zeroed head record
// (cluster 0); the caller frees the list.
#pragma once
#include <cstdint>

struct ClusterLink {
    uint64_t qwCluster;
    ClusterLink* pNextLink;
    ClusterLink* pPrevLink;
};
