// The in-memory copy of a volume's file allocation table: the raw entries
// as they stand on disk (2 bytes on FAT16, 4 on FAT32) and the running
// counts of free and bad clusters. So far its record and its release.
#pragma once
#include <cstdint>

struct FatTableImage {
    uint8_t* pEntries;
    uint64_t qwCapacity;       // entries the buffer holds, a whole number of sectors' worth
    int32_t nDataBytes;        // capacity x entry size
    int32_t nFatType;          // 1 FAT16, 2 FAT32
    uint64_t qwClusterCount;   // clusters 2 .. cluster count + 1; cluster count + 2 <= capacity
    uint64_t qwFreeCount;
    uint64_t qwBadCount;
    uint64_t qwLastAllocated;  // where the next allocation search starts
};

// Frees the entries and the record; null is allowed.
void fat_table_free(FatTableImage* image);
