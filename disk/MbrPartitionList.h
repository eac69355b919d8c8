// The partition list of an MBR disk: primaries, the logical drives along the
// chain of extended boot records, and the larger free stretches; and the two
// whole-disk lists for disks that cannot be listed entry by entry.
#pragma once
#include <atomic>
#include <cstdint>

#include "disk/DiskTable.h"
#include "platform/ByteView.h"

// One of the four partition lines of an MBR or EBR sector: its type, first
// sector as stored and sector count; zeros when the sector does not hold it.
struct MbrSlot {
    uint8_t type;
    uint64_t start;  // as stored
    uint64_t count;
};
MbrSlot MbrSlotOf(plm::ByteView sector, int index);

// Rebuilds the disk's list from its MBR and EBRs. `pCounter` (may be null)
// is set to 0 and counts the partitions listed. 2 when done (also when the
// disk cannot be opened: the list stays empty), 0 without work buffers, -1
// for a disk number outside 0-63. Ends the program when the disk has no
// drive layout or no partition table (exit code 99).
int BuildMbrPartitionList(int nDisk, DiskTable* pTable, std::atomic<int32_t>* pCounter);
// One whole-disk "Unallocated" entry from sector 2,048.
int BuildUnallocatedDiskList(int nDisk, DiskTable* pTable);
// One whole-disk entry named "Disk is write protect".
int BuildWriteProtectedDiskList(int nDisk, DiskTable* pTable);
