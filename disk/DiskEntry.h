// One physical disk ("\\.\PHYSICALDRIVEn") as the start-up disk scan found it.
#pragma once
#include <cstdint>

#include "disk/PartitionEntry.h"

// Partition styles (g_anPartitionStyle and nStyle).
enum PartitionStyle : int32_t {
    kStyleMbr = 0,
    kStyleGpt = 1,
    kStyleDynamicMbr = 2,
    kStyleDynamicGpt = 3,
    kStyleUnknown = 9,
};

struct DiskEntry {
    PartitionEntry* pHead;    // list head (not a partition)
    uint8_t bWritable;
    uint64_t qwToken;         // tells the disk apart in the windows (32-bit value)
    uint64_t qwUsedEnd;       // one past the highest last sector listed
    char szName[512];         // "Disk N"
    int32_t nPartitionCount;
    int32_t nDisk;            // the index when the disk exists, -1 when not
    int32_t nStyle;
    int32_t nLayoutCount;     // partition count of the system's drive layout
    uint64_t qwCylinders;
    uint32_t nTracksPerCylinder;
    uint32_t nSectorsPerTrack;
    uint32_t nBytesPerSector;
    uint64_t qwTotalSectors;  // disk bytes / bytes per sector
    uint64_t qwDiskBytes;
};
