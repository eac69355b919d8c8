// The table of all physical disks, index = disk number. One per process.
#pragma once
#include "common/Globals.h"
#include "disk/DiskEntry.h"

struct DiskTable {
    DiskEntry aDisks[kMaxDisks];
};

// True for a disk number the tables have a slot for (0 to 63).
inline bool IsValidDiskNumber(int nDisk) { return nDisk >= 0 && nDisk < kMaxDisks; }
