// One copy of a volume's file allocation table held in memory: the raw
// entries as they stand on disk, with running counts of free and bad
// clusters. A volume owns its image (FatVolumeInfo::pFat).
#pragma once
#include <cstdint>

struct FatTableImage {
    uint8_t* pEntries;         // qwDataBytes bytes
    int64_t qwCapacity;        // entries the buffer holds, a whole number of sectors' worth
    int64_t qwDataBytes;       // capacity x entry size
    int nFatType;              // kFatType16 or kFatType32
    int64_t qwClusterCount;    // clusters 2 .. count + 1 are valid; count + 2 <= capacity
    int64_t qwFreeCount;
    int64_t qwBadCount;
    int64_t qwLastAllocated;   // where the next allocation search starts
};

// Frees the entries and the record; a null image is allowed.
void fat_table_free(FatTableImage* image);
