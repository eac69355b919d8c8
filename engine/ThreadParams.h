// Parameter blocks of the worker threads. Each is a member of g_Engine; its
// starter fills it on the interface thread and hands its address to the new
// thread, which reads it for its whole run. The progress counter and the
// running flag are the caller's (the main window passes g_qwProgressDone
// and g_bWorkerRunning): the worker advances the counter and clears the
// flag through them. The status text is the caller's too (g_szRecoverStatus).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/SharedText.h"
#include "engine/DeepScanNode.h"
#include "engine/DeepTypeSlots.h"
#include "engine/FatTreeNode.h"
#include "engine/MftEntry.h"
#include "engine/NtfsTreeNode.h"
#include "engine/TreePathName.h"
#include "fat/format/FatBootSector.h"
#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"

// NTFS MFT readers and tree builders (quick and lost-partition).
struct NtfsScanParams {
    MftExtent* pExtents;              // m_pMftExtents
    MftEntry*** ppTable;              // &m_pMftTable: the MFT readers store the new table there
    char szDevicePath[520];
    char szTargetName[520];           // lost-partition tree starter
    std::atomic<uint64_t>* pqwProgress;
    std::atomic<bool>* pbRunning;
    NtfsTreeNode* pHolder;            // tree starters
    NtfsBootSector Boot;
    uint64_t qwPartitionOffset;       // lost-partition MFT starter
};

// NTFS recovery writers. pqwFailed (may be null): the writer adds one for
// every checked file that it could not write whole; incompleteFiles names the
// first kNamedIncompleteFiles of them (RecoveryWriters.h) by their paths below
// the output root, and after them the file a cancel cut (counted too). qwUnreadableBytes: the bytes of the written files whose
// sectors could not be read. Both are read by the starter's caller once the
// writer has ended.
struct NtfsRecoverParams {
    SharedText* pszStatus;
    char szOutputFolder[260];
    char szDevicePath[260];
    uint64_t qwPartitionOffset;       // lost-partition starter
    std::atomic<uint64_t>* pqwProgress;
    std::atomic<bool>* pbRunning;
    NtfsTreeNode* pHolder;
    NtfsBootSector Boot;
    MftExtent* pExtents;
    std::atomic<uint64_t>* pqwFailed;
    uint64_t qwUnreadableBytes;
    uint64_t qwSparseFiles;           // files written sparse (their holes take no space)
    std::vector<std::string> incompleteFiles;
};

// FAT32 and FAT16 recovery writers.
struct FatRecoverParams {
    SharedText* pszStatus;
    char szOutputFolder[260];
    char szDevicePath[260];
    uint64_t qwPartitionOffset;       // lost-partition starters
    std::atomic<uint64_t>* pqwProgress;
    std::atomic<bool>* pbRunning;
    FatTreeNode* pHolder;
    FatBootSector Boot;
    std::atomic<uint64_t>* pqwFailed;
    uint64_t qwUnreadableBytes;
    std::vector<std::string> incompleteFiles;
};

// Lost-partition FAT32 and FAT16 tree builders.
struct FatTreeParams {
    FatBootSector Boot;
    FatTreeNode* pHolder;
    char szDevicePath[520];
    char szTargetName[520];
    uint64_t qwPartitionOffset;
    std::atomic<uint64_t>* pqwProgress;
    std::atomic<bool>* pbRunning;
};

// The deep scan. Fields that nothing reads are kept so that the starter can
// hand on what the caller gives.
struct DeepScanParams {
    int32_t nCallerValue;             // not read
    char szDevicePath[260];
    char szUnusedText[260];
    int32_t anTypeEnabled[kDeepTypeSwitches];  // index = type code, 1 = carve this type
    int32_t nPassedValue;             // handed on, not used
    uint64_t qwFirstSector;
    uint64_t qwSectorCount;
    std::atomic<uint64_t>* pqwDone;   // sectors done
    std::atomic<uint64_t>* pqwFound;  // files carved
    uint64_t qwUnused;
    std::atomic<bool>* pbRunning;
    DeepScanNode* pHolder;
    char szFileSystem[9];             // not read
    int32_t nBytesPerSector;          // 512, not read
    std::atomic<bool>* pbFailed;
    int32_t* apnTypeFound[kDeepCountSlots];    // the engine's per-type count slots
};

// The deep-scan recovery writer.
struct DeepRecoverParams {
    SharedText* pszStatus;
    char szOutputFolder[260];
    char szDevicePath[260];
    DeepScanNode* pHolder;
    std::atomic<uint64_t>* pqwProgress;
    std::atomic<bool>* pbRunning;
    std::atomic<uint64_t>* pqwFailed;
    uint64_t qwUnreadableBytes;
    std::vector<std::string> incompleteFiles;
};

// The two threads that free results. The slots are read and cleared
// atomically (std::atomic_ref) because the interface thread looks at them
// while a release runs.
struct FreeTreesParams {
    NtfsTreeNode** ppNtfs;
    FatTreeNode** ppFat;
    DeepScanNode** ppDeep;
    MftEntry*** pppTable;             // null when a retire parked no table
    TreePathName* pPathList;          // at exit only: the path-list anchor
    MftExtent* pExtents;              // at exit only: the $MFT extent list
};
