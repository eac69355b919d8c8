// The start-up disk scan: while the splash window shows, one worker thread
// finds every physical disk (0 to 63), fills the disk tables with each disk's
// style, geometry and partition list, names the partitions and checks their
// file systems, and then sets g_bDiskScanDone. It runs once per process; the
// windows read the tables only after the flag is set.
#pragma once
#include "disk/MyPartition.h"

// The thread routine (CMyPartition::StartDiskScan starts it); 1.
unsigned DiskScanThread(DiskScanParams* pParams);
