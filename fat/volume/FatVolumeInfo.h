// Everything the engine derives from a volume's boot sector, plus what an
// open volume owns (its FAT image, cluster flags and transfer buffer). All
// sector values are device sectors from the start of the volume's region.
#pragma once
#include <cstdint>

struct FatTableImage;

constexpr int kFatBootImageBytes = 512;
// Sectors of an open volume's transfer buffer.
constexpr int64_t kFatVolumeBufferSectors = 1024;

struct FatVolumeInfo {
    uint8_t abBoot[kFatBootImageBytes];    // boot sector image
    uint8_t abFsInfo[kFatBootImageBytes];  // FSInfo sector image (FAT32)
    int nSectorScale;                      // device sectors per boot-sector sector: 1
    int64_t qwSectorCount;                 // sectors of the file system
    int nBiosSectorsPerTrack;
    int nBiosHeads;
    int nClusterBytes;
    int64_t qwClusterSectors;
    int64_t qwClusterCount;                // clusters 2 .. count + 1 exist
    int nDirEntriesPerCluster;             // cluster bytes / 32
    int nFatType;                          // kFatType12, kFatType16, kFatType32
    int nFatCount;                         // FAT copies
    int64_t qwFatSectors;                  // one copy
    uint32_t dwSerial;
    int64_t qwFsInfoSector;                // FAT32
    int64_t qwFatOffset;                   // first sector of FAT copy 0
    int64_t qwRootDirOffset;               // FAT16; 0 on FAT32
    int64_t qwClusterOffset;               // first sector of cluster 2
    int64_t qwBackupBootSector;            // FAT32
    int64_t qwRootCluster;                 // FAT32; 0 on FAT16
    int nRootEntries;                      // FAT16
    int64_t qwRootDirSectors;              // FAT16; 0 on FAT32
    int64_t qwDirClusters;                 // counted by the cluster walk
    FatTableImage* pFat;
    uint32_t* pClusterFlags;               // one word per cluster 0 .. count + 1
    int64_t qwBufferSectors;               // kFatVolumeBufferSectors once the buffers are had
    uint8_t* pBuffer;                      // buffer sectors x the device's bytes per sector
    // Set only for a resize.
    int nFragmentBytes;
    int64_t qwFragmentSectors;
    int nFragmentCount;
    int nBufferFragments;
    int nClusterFragments;
};
