// The NTFS boot sector as the NTFS boot readers parse it.
#pragma once
#include <cstdint>

struct NtfsBootSector {
    char szOemName[8];
    int32_t nBytesPerSector;
    int32_t nSectorsPerCluster;
    int32_t nMedia;
    uint64_t qwTotalSectors;
    int32_t nClustersPerMftRecord;   // as stored
    int32_t nClustersPerIndexBlock;  // as stored
    uint64_t qwMftCluster;
    uint64_t qwMftMirrCluster;
    int32_t nMftRecordBytes;
};
