// The partition list of a dynamic disk (style 2 on an MBR, 3 on a GPT): its
// volumes come from the LDM database rather than the partition table, and
// the free stretches before, between and after them get "(*)" entries of
// file system "Unallocated". A disk whose database cannot be used gets the
// single whole-disk entry "Dynamic disk,unsupported.".
#pragma once
#include <cstdint>

#include "disk/DiskTable.h"

// 1 when the list was built to its end, 0 when it stopped early (entries
// added so far stay). Ends the program (exit code 9) when the volumes' end
// cannot be a sector of the disk.
int BuildDynamicDiskList(int nDisk, int nStyle, uint32_t bytesPerSector, uint64_t totalSectors, PartitionEntry* pHead,
                         DiskTable* pTable);
// Replaces the disk's list with the one whole-disk entry; 2.
int BuildUnsupportedDynamicList(int nDisk, DiskTable* pTable);
