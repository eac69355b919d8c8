// An open FAT volume of the engine: its own copy of the region it lies in,
// everything derived from its boot sector, its FAT image and its buffers.
// The volume owns all of them; the device stays the caller's.
#pragma once
#include <cstdint>

#include "fat/FatEngine.h"
#include "fat/FatRegion.h"
#include "fat/FatTableImage.h"

// All sector values are device sectors from the region's start.
struct FatVolumeInfo {
    uint8_t abBootSector[512];
    uint8_t abFsInfo[512];
    int32_t nSectorScale;          // device sectors per boot-sector sector: 1
    uint64_t qwSectorCount;        // of the file system
    int32_t nBiosSectorsPerTrack;
    int32_t nBiosHeads;
    int32_t nClusterBytes;
    uint64_t qwClusterSectors;
    uint64_t qwClusterCount;       // clusters 2 .. cluster count + 1
    int32_t nDirEntriesPerCluster; // cluster bytes / 32
    int32_t nFatType;              // 0 FAT12, 1 FAT16, 2 FAT32
    int32_t nFatCount;
    uint64_t qwFatSectors;         // one copy
    uint32_t dwSerial;
    uint64_t qwFsInfoSector;       // FAT32
    uint64_t qwFatOffset;          // FAT copy 0
    uint64_t qwRootDirOffset;      // FAT16; 0 on FAT32
    uint64_t qwClusterOffset;      // cluster 2
    uint64_t qwBackupBootSector;   // FAT32
    uint64_t qwRootCluster;        // FAT32; 0 on FAT16
    int32_t nRootDirEntries;       // FAT16
    uint64_t qwRootDirSectors;     // FAT16; 0 on FAT32
    uint64_t qwDirClusters;
    FatTableImage* pFat;
    uint32_t* pClusterFlags;       // cluster count + 2 words
    uint64_t qwBufferSectors;      // 1,024
    uint8_t* pBuffer;              // buffer sectors x the device's sector size
    int32_t nFragmentBytes;        // set for a resize only
    uint64_t qwFragmentSectors;
    int32_t nFragmentCount;
    int32_t nBufferFragments;
    int32_t nClusterFragments;
};

struct FatVolume {
    FatTypeTag* pType;  // "FAT16" or "FAT32"
    FatRegion* pRegion;
    FatVolumeInfo* pInfo;
    uint8_t bChecked;   // passed the size-and-copies check
};

constexpr uint64_t kFatVolumeBufferSectors = 1024;

// A volume with a zeroed info and its own copy of `region`; null when out of memory.
FatVolume* fat_volume_alloc(const FatRegion* region);
// Frees the region copy, the info and the record (buffers and FAT image released before).
void fat_volume_free(FatVolume* volume);
// The 1,024-sector buffer and the cluster flags (cluster count + 2 words); 1, or 0 with neither.
int fat_volume_alloc_buffers(FatVolume* volume, uint32_t bytesPerSector);
void fat_volume_free_buffers(FatVolume* volume);
// Buffers, FAT image and volume; null is allowed.
void fat_volume_destroy(FatVolume* volume);
// 0 for null, else destroys the volume and returns 1.
int fat_volume_close(FatVolume* volume);
