// The last steps of the start-up scan for each disk: the used space of the
// NTFS and FAT partitions that have no drive letter, the file system's own
// size against the partition table's, the smallest size each file system
// would fit in, and partitions that run past the end of the disk. A fault is
// recorded in the partition's entry (bError, szError; the first one stays);
// no fault stops the scan or shows a box.
//
// The measurements come from the FAT engine and the NTFS tools through
// FsSizeServices; without them the entries keep their sizes.
//
// All three return 1 when they ran (also for a disk that is not in the
// table), and -1 after the box "Invalid disk ID." for a disk number outside
// 0-63; CheckMinimumSizes returns 0 when it cannot get memory.
#pragma once
#include "disk/DiskTable.h"

// Fault texts, as they stay in szError.
extern const char kFaultFsBigger[];
extern const char kFaultFsSmaller[];
extern const char kFaultOpenFailed[];
extern const char kFaultMinimumSize[];
extern const char kFaultLastSector[];
extern const char kFaultFirstSector[];

int CheckFileSystemSizes(int nDisk, DiskTable* pTable);
int CheckMinimumSizes(int nDisk, DiskTable* pTable);
int CheckPartitionBounds(int nDisk, DiskTable* pTable);

// Records `text` as the entry's fault unless it already has one.
void RecordPartitionFault(PartitionEntry& entry, const char* text);
