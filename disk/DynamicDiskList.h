// The partition list of a dynamic disk (style 2 on an MBR, 3 on a GPT): its
// volumes come from the LDM database rather than the partition table, and
// the free stretches before, between and after them get "(*)" entries of
// file system "Unallocated". A disk whose database cannot be used gets the
// single whole-disk entry "Dynamic disk,unsupported.".
#pragma once
#include <cstdint>

#include "common/Fault.h"
#include "disk/DiskTable.h"

// 1 when the list was built to its end, 0 when it stopped early (entries
// added so far stay). Ends the program (exit code 9) when the volumes' end
// cannot be a sector of the disk.
int BuildDynamicDiskList(int nDisk, int nStyle, uint32_t bytesPerSector, uint64_t totalSectors, PartitionEntry* pHead,
                         DiskTable* pTable);
// The arguments' faults that stop BuildDynamicDiskList before it opens the
// disk (code 0), in the order it checks them; no fault when it may go on.
Fault CheckDynamicDiskList(int nDisk, uint32_t bytesPerSector, PartitionEntry* pHead);
// Replaces the disk's list with the one whole-disk entry; 2.
int BuildUnsupportedDynamicList(int nDisk, DiskTable* pTable);
