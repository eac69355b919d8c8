// The names the windows show for partitions, given after the list builders
// have listed a disk: a partition that the system mounts under a drive letter
// is named after the letter and its volume label and takes its used and free
// space from the system; one without a letter is matched against the
// system's drive layout and named after the label its own file system holds,
// or "(*)New Volume". A disk whose list is still empty gets one entry for the
// whole disk as unallocated space.
#pragma once
#include <cstdint>

#include "disk/DiskTable.h"
#include "disk/PartitionEntry.h"

// Names the partitions of disk `nDisk` in `pTable`; 0. Ends the program (exit
// code 99) when an MBR disk answers neither drive-layout request.
int NamePartitions(int nDisk, DiskTable* pTable);
// One whole-disk "Unallocated" entry for a disk whose list is empty; 1.
int AddUnallocatedDiskEntry(int nDisk, DiskTable* pTable);

// The label of the file system that begins at `qwStartSector`, as "(*)" and
// the label, into `szOut` (emptied first; stays empty when there is none).
// 1 when it ran to its end, 0 when it gave up, -1 for a refused disk number.
int ReadVolumeLabel(int nDisk, uint64_t qwStartSector, const char* szFileSystem, int nBytesPerSector,
                    char (&szOut)[kPartitionTextBytes]);
// "\Device\HarddiskN\PartitionM" into `szOut` when the volume of drive
// `szDrive` ("X:" and anything after it) starts at `qwStartSector` or one
// track (63 sectors) after it; `szOut` is left alone otherwise. 0 after the
// check, 9 when the volume cannot be checked, -1 for a refused disk number.
int GetVolumeDevicePath(int nDisk, const char* szDrive, uint64_t qwStartSector, int nBytesPerSector,
                        char (&szOut)[kPartitionTextBytes]);
// True when the table has the disk.
bool IsDiskInTable(int nDisk, DiskTable* pTable);

// Tests: the pause between attempts to open a volume that is busy (the
// system may still be mounting it); 1,000 ms unless set.
void SetVolumeOpenRetryPause(uint32_t milliseconds);
