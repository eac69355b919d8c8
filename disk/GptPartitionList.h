// The partition list of a GPT disk, taken from the system's drive layout:
// the Microsoft reserved partition, every other partition with the file
// system its boot sector shows, and the larger free stretches. And the one
// entry of a GPT disk on a system without GPT support.
#pragma once
#include <atomic>
#include <cstdint>

#include "disk/DiskTable.h"

// `pCounter` (may be null) is set to 0 and counts the partitions listed.
// 2 when done (also when the disk cannot be opened: the list stays empty),
// 0 without work buffers, -1 for a disk number outside 0-63.
int BuildGptPartitionList(int nDisk, DiskTable* pTable, std::atomic<int32_t>* pCounter);
int BuildGptUnsupportedList(int nDisk, DiskTable* pTable, std::atomic<int32_t>* pCounter);
