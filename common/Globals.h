// The variables that more than one part of the program shares. Windows,
// worker threads and the disk layer talk to one another through these (and
// through the two single objects g_Engine and g_Partition); each is defined
// once, in Globals.cpp.
//
// Rules of use: one writer at a time (the interface before a start, the
// worker while it runs). Flags and counters that a worker and the interface
// share are atomics; texts that a worker publishes are SharedText, written
// whole. Values that only the interface thread touches are plain.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/DiskGeometryEntry.h"
#include "common/SharedText.h"

namespace plm {
class WorkerThread;
}
struct _TREEITEM;  // the system's tree item (HTREEITEM)

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kIoBufferBytes = 409600;  // the shared buffer: 800 sectors
constexpr uint32_t kIoBufferSectors = kIoBufferBytes / kSectorBytes;
constexpr int kMaxDisks = 64;

// The mode strings of g_strScanMode.
inline constexpr const char kModeQuickScan[] = "tavrel";
inline constexpr const char kModeLostPartition[] = "lost partition recovery";
inline constexpr const char kModeDeepVolume[] = "deep volume recovery";
inline constexpr const char kModeDeepDisk[] = "deep disk recovery";

// ---- Operation and progress -------------------------------------------------
// 1 scan of a file system, 2 recovery, 3 building of the folder tree,
// 4 release before a rescan, 5 release at exit, 6 deep scan.
extern int32_t g_nOperation;
extern std::atomic<uint64_t> g_qwProgressDone;
extern std::atomic<uint64_t> g_qwProgressTotal;
extern std::atomic<bool> g_bWorkerRunning;
extern std::atomic<bool> g_bCancelRequest;
extern std::atomic<bool> g_bWorkerStopped;
// Readings of the phase clock (ReadClockSeconds, engine/ProgressClock.h).
extern std::atomic<int64_t> g_qwStartSeconds;
extern std::atomic<int64_t> g_qwNowSeconds;
extern SharedText g_strPhaseText;
extern SharedText g_strElapsed;
extern SharedText g_strRemaining;
extern SharedText g_strElapsedCaption;
extern SharedText g_strRemainingCaption;
extern SharedText g_strWaitNote;
// Sub-step of a recovery ("Recovering file: " + name); the recovery starters
// get its address.
extern SharedText g_szRecoverStatus;
extern std::atomic<uint64_t> g_qwCarvedFileCount;
extern std::atomic<uint64_t> g_qwDeepFoundFiles;
extern std::atomic<bool> g_bDeepScanFailed;
// Background release of retired results (release bar of the main window).
extern std::atomic<bool> g_bFreeRunning;
extern std::atomic<int32_t> g_nFreePercent;
// Long operations of the FAT and NTFS engines.
extern std::atomic<uint64_t> g_qwEngineProgressDone;
extern std::atomic<uint64_t> g_qwEngineProgressTotal;
extern int32_t g_nProgressBoldRow;
extern std::atomic<bool> g_bProgressRepainted;

// ---- Scan target, shared buffer and selection (interface thread) ------------
extern std::string g_strScanMode;
// The shared 409,600-byte buffer of the readers and writers; allocated by the
// main window, null before and after.
extern uint8_t* g_pIoBuffer;
extern uint64_t g_qwSelectedCount;
extern uint64_t g_qwSelectedBytes;
extern _TREEITEM* g_hLastTreeItem;
extern bool g_bListRefresh;
extern int32_t g_nListRefreshKind;
extern bool g_bRepaintRequest;

// ---- Disk map and disk range (interface thread) -----------------------------
extern int32_t g_nSelectedDisk;
extern uint64_t g_qwSelectedStart;
extern bool g_bWholeDiskSelected;
extern bool g_bDiskMapClicked;
extern bool g_bRangeRegionMode;
extern int32_t g_nRangeDisk;
extern uint64_t g_qwRangeStartSector;
extern std::string g_strRangePartition;

// ---- Search filter of the full partition scan -------------------------------
// Written on the interface thread before the scan starts, read by its parsers.
constexpr int kFilterExtSlots = 20;
constexpr int kFilterExtSlotBytes = 12;
extern bool g_bFilterByExt;
extern char g_aszFilterExt[kFilterExtSlots][kFilterExtSlotBytes];
extern bool g_bFilterBySize;
extern uint64_t g_qwFilterMinSize;
extern uint64_t g_qwFilterMaxSize;
extern bool g_bFilterByDate;
extern int32_t g_nFilterDateKind;  // 0 created, 1 modified, -1 other
extern int32_t g_nFilterFromYear, g_nFilterFromMonth, g_nFilterFromDay;
extern int32_t g_nFilterToYear, g_nFilterToMonth, g_nFilterToDay;

// ---- Disk layer ---------------------------------------------------------------
// Written by the start-up disk scan thread only, before it sets
// g_bDiskScanDone (release); read by the windows after they see it (acquire).
extern int32_t g_anPartitionStyle[kMaxDisks];  // 0 MBR, 1 GPT, 2 dynamic MBR, 3 dynamic GPT, 9 unknown
extern DiskGeometryEntry g_aDiskGeometry[kMaxDisks];
extern std::atomic<bool> g_bDiskScanDone;
extern std::shared_ptr<plm::WorkerThread> g_hDiskScanThread;
extern std::atomic<int32_t> g_nScanDisk;
extern std::atomic<int32_t> g_nScanPartitionCount;
extern int32_t g_nSystemDisk;
extern int32_t g_nWinMajor;
extern int32_t g_nWinMinor;
extern int32_t g_nWinServicePackMajor;
extern bool g_bGptSupported;
extern uintptr_t g_ulGdiplusToken;

// ---- Engines' message log and fatal text --------------------------------------
// Written through EngineLog (common/EngineLog.h).
extern SharedText g_strEngineLog;
extern char g_szEngineMsg[260];
extern std::atomic<bool> g_bEngineLogged;
extern SharedText g_strFatalMessage;
// The NTFS engine's error number (negative codes).
extern int32_t g_ntfs_errno;
extern std::atomic<bool> g_bEngineBusy;
extern std::atomic<uint32_t> g_dwLastWriteError;
extern std::atomic<bool> g_bSlowWriteNotice;
extern SharedText g_szSlowWriteText;
extern std::atomic<uint64_t> g_qwTickCounterA;
extern std::atomic<uint64_t> g_qwTickCounterB;
