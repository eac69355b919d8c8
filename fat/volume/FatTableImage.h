// One copy of a volume's file allocation table held in memory: the raw
// entries as they stand on disk (2 bytes on FAT16, 4 on FAT32), with running
// counts of free and bad clusters. A volume owns its image
// (FatVolumeInfo::pFat). Every chain of the engine is read and changed
// through fat_table_get and fat_table_set.
//
// Entries are decoded by the scans' own decoder (FatEntryFromTable). FAT32
// entries are read without their upper four (reserved) bits and written
// keeping those bits as they stand, so a volume whose entries carry
// them reads as the chains it holds. A read outside the table ends the walk
// that made it (the end-of-chain value, logged); the program goes on.
#pragma once
#include <cstdint>

struct FatVolume;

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

int fat_entry_size(int fatType);  // 2 for FAT12 and FAT16, 4 for FAT32

// Null for a sector size that is no multiple of 512, a table too large, or no memory.
FatTableImage* fat_table_create(int fatType, uint64_t entryCount, uint32_t bytesPerSector);
void fat_table_reset(FatTableImage* image);  // all free, entries 0 and 1 written
void fat_table_free(FatTableImage* image);    // null is allowed
int fat_table_set_cluster_count(FatTableImage* image, uint64_t clusterCount);
void fat_table_recount(FatTableImage* image);

uint32_t fat_table_get(const FatTableImage* image, uint64_t cluster);
int fat_table_set(FatTableImage* image, uint64_t cluster, uint32_t value);
uint64_t fat_table_alloc_cluster(FatTableImage* image);  // 0 when none is free
int fat_table_mark_end(FatTableImage* image, uint64_t cluster);
int fat_table_mark_bad(FatTableImage* image, uint64_t cluster);
int fat_table_mark_free(FatTableImage* image, uint64_t cluster);

bool fat_value_is_free(const FatTableImage* image, uint32_t value);
bool fat_value_is_bad(const FatTableImage* image, uint32_t value);
bool fat_value_is_end(const FatTableImage* image, uint32_t value);  // the bad value too
bool fat_value_is_used(const FatTableImage* image, uint32_t value);  // nonzero and not bad
bool fat_cluster_is_free(const FatTableImage* image, uint64_t cluster);
bool fat_cluster_is_bad(const FatTableImage* image, uint64_t cluster);
bool fat_cluster_is_free_or_bad(const FatTableImage* image, uint64_t cluster);
bool fat_cluster_is_in_use(const FatTableImage* image, uint64_t cluster);  // neither free nor bad

// FAT copy `copy` of the volume: loading checks its media byte against the
// boot sector's.
int fat_table_load_copy(FatTableImage* image, const FatVolume* volume, int copy, uint32_t bytesPerSector);
int fat_table_store_copy(const FatTableImage* image, const FatVolume* volume, int copy, uint32_t bytesPerSector);
int fat_table_store_all(const FatTableImage* image, const FatVolume* volume, uint32_t bytesPerSector);
// Makes the volume's image and loads copy 0; 0 (and no image) on failure.
int fat_table_load_first(FatVolume* volume, uint32_t bytesPerSector);
// Compares every other copy with the volume's image; a difference fails
// unless a handler carries on.
int fat_table_check_copies(FatVolume* volume, uint32_t bytesPerSector);
bool fat_table_equal(const FatTableImage* a, const FatTableImage* b);
