// One partition or free stretch of a physical disk, as the disk layer lists
// it. Each disk's entries form a doubly linked list behind a head entry that
// is not a partition (kind kKindListHead).
#pragma once
#include <cstdint>

constexpr int kPartitionTextBytes = 512;

// Entry kinds (nKind).
enum PartitionKind : int32_t {
    kKindUnknownStyle = 0,      // free stretch or whole disk of a disk of unknown style
    kKindPrimary = 1,           // MBR primary; dynamic-disk volume on MBR
    kKindLogical = 3,           // logical drive of an extended partition
    kKindMbrFree = 5,           // free stretch of an MBR or dynamic-MBR disk
    kKindGptReserved = 10,      // GPT reserved (or early, unrecognised) partition
    kKindGptPartition = 11,     // GPT partition; dynamic-disk volume on GPT
    kKindGptFree = 15,          // free stretch of a GPT or dynamic-GPT disk
    kKindDynamicUnreadable = 66,  // whole dynamic disk whose database cannot be used
    kKindListHead = 111,        // the head of a disk's list
};

struct PartitionEntry {
    int32_t nDisk;            // -1 in a list head
    uint64_t qwToken;         // tells the entry apart in the disk map (32-bit value)
    char szDevicePath[kPartitionTextBytes];  // "\Device\HarddiskN\PartitionM" of a lettered partition
    char szName[kPartitionTextBytes];        // display name
    char szFileSystem[kPartitionTextBytes];  // "NTFS", "FAT32", "FAT16", "Unformatted", "Unallocated" ...
    uint64_t qwStartSector;
    uint64_t qwLastSector;    // inclusive
    uint64_t qwSectorCount;
    int32_t nKind;
    uint8_t bInLayout;        // the system's drive layout has a partition starting here
    uint64_t qwUsedBytes;
    uint64_t qwCapacityBytes;
    uint64_t qwFreeBytes;
    uint64_t qwCheckedSectors;
    uint64_t qwMinimumSectors;
    int32_t nSectorsPerCluster;  // 0: the file system was not measured
    int32_t nBytesPerSector;
    uint8_t bError;
    char szError[kPartitionTextBytes];
    PartitionEntry* pNext;
    PartitionEntry* pPrev;
};
