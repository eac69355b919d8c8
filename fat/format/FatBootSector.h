// The FAT boot sector as the boot readers parse it (each multi-byte field
// assembled from the little-endian bytes on disk).
#pragma once
#include <cstdint>

struct FatBootSector {
    uint8_t abJump[3];
    char szOemName[8];
    int32_t nBytesPerSector;
    int32_t nSectorsPerCluster;
    int32_t nReservedSectors;
    int32_t nFatCount;
    int32_t nRootEntries;       // FAT12/16
    int32_t nTotalSectors16;
    uint8_t bMedia;
    int32_t nSectorsPerFat16;
    int32_t nSectorsPerTrack;
    int32_t nHeads;
    int32_t nHiddenSectors;
    int32_t nTotalSectors32;
    int32_t nSectorsPerFat32;   // FAT32
    uint8_t abExtFlags[2];
    uint8_t abFsVersion[2];
    int32_t nRootCluster;
    uint8_t abFsInfoSector[2];
    int32_t nBackupBootSector;
    uint8_t abReserved[12];
    int32_t nDriveNumber;
    int32_t nReserved1;
    int32_t nBootSignature;
    uint8_t abVolumeId[4];
    char szVolumeLabel[11];
    char szFsType[8];           // padded with spaces
    uint8_t abBootCode[420];
    uint8_t abSignature[2];     // 0x55, 0xAA
};
