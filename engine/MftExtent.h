// One run of the $MFT itself with the record numbers it holds. The engine's
// list starts with an all-zero head record (m_pMftExtents).
#pragma once
#include <cstdint>

// 64-bit throughout: runs of volumes with 2^32 clusters or more, and an $MFT
// of more than 2^32 records, must not wrap.
struct MftExtent {
    uint64_t nStartCluster;
    uint64_t nClusterCount;
    uint64_t nFirstRecord;
    uint64_t nLastRecord;
    MftExtent* pNextExtent;
    MftExtent* pPrevExtent;
};
