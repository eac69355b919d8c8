// The full partition scans of FAT32 and FAT16 partitions (a partition on a
// physical disk at a byte offset, also one the partition table has lost):
// a worker builds the partition's whole tree, live and deleted files alike,
// with the search filter. The FAT32 and FAT16 (and FAT12) twins share one
// implementation and differ in the volume's layout and the volume node's
// name. The starters and the boot-sector readers are members of
// CRecoveryEngine (RecoveryEngine.h).
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/FatTreeNode.h"
#include "fat/format/FatBootSector.h"

// Worker threads (parameter: the engine's FatTreeParams). 0 when cancelled
// or when the disk would not open ("Open device failed."), 2 when done.
unsigned LostFat32BuildTreeThread(void* params);
unsigned LostFat16BuildTreeThread(void* params);

// The volume node (named after `displayName` and " (FAT32)" or " (FAT16)")
// as the first child of `holder`, whose old tree is freed, with the root
// directory's folders and files below it. 2 done; 0 when the read buffers
// cannot be had (no volume node) or the disk would not open.
int ReadLostFat32RootDirectory(const char* devicePath, const char* displayName, FatTreeNode* holder,
                               uint64_t partitionOffset, FatBootSector boot);
int ReadLostFat16RootDirectory(const char* devicePath, const char* displayName, FatTreeNode* holder,
                               uint64_t partitionOffset, FatBootSector boot);

// Parses one folder (see FatTreeBuilder.h). 2 done, 0 when the read buffers
// cannot be had or the disk would not open.
int ParseLostFat32Directory(FatTreeNode* folder, FatBootSector boot, const char* devicePath,
                            uint64_t partitionOffset, std::atomic<uint64_t>* progress);
int ParseLostFat16Directory(FatTreeNode* folder, FatBootSector boot, const char* devicePath,
                            uint64_t partitionOffset, std::atomic<uint64_t>* progress);
