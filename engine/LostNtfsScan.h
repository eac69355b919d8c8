// The full partition scan of an NTFS partition on a physical disk (also one
// the partition table has lost): the quick scan's MFT reader and tree
// builder run at the partition's byte offset, keep files in use as well as
// deleted ones, test every file entry with the search filter, and name the
// volume node after the partition's display text. The starters and the boot
// reader are members of CRecoveryEngine (RecoveryEngine.h).
#pragma once
#include "engine/ThreadParams.h"

// ReadMftExtents at the block's partition offset (extent start clusters stay
// relative to the partition). 1 done, 0 failure.
int ReadLostMftExtents(NtfsScanParams* params);

// Thread entries (parameter: the engine's NtfsScanParams). Both return 0.
unsigned LostNtfsMftScanThread(void* params);
unsigned LostNtfsBuildTreeThread(void* params);
