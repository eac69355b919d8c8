// The first two passes of the start-up disk scan: the partition style of
// every disk (g_anPartitionStyle) and each present disk's geometry, writable
// flag, token and name (g_aDiskGeometry and the disk's DiskEntry). Both end
// the program with exit code 32 when a disk is in use or the user lacks the
// rights to open it.
#pragma once
#include "disk/DiskTable.h"

// 1 when the pass ran (or stopped on a disk without a sector size); 0 when
// its buffers could not be had.
int DetectPartitionStyles();
void ReadDiskGeometries(DiskTable* pTable);
