// The writer threads of the full partition scans and of the quick FAT16 scan
// (their starters are members of CRecoveryEngine). Each is the quick scan's
// writer of its file system (RecoveryWriters.h) run on a block that holds
// the partition's offset; 2 done, 0 on a cancel or a device that would not open.
#pragma once

unsigned LostNtfsRecoverThread(void* param);   // NtfsRecoverParams
unsigned LostFat32RecoverThread(void* param);  // FatRecoverParams
unsigned LostFat16RecoverThread(void* param);  // FatRecoverParams
unsigned Fat16RecoverThread(void* param);      // FatRecoverParams
