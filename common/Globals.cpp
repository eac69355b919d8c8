/*
 * Defines each shared variable declared in Globals.h, with its starting value. Atomics and
 * SharedText objects are written and read across threads. Plain values belong to the interface
 * thread or are written before a worker starts. Disk-layer arrays are filled by the start-up scan
 * and read only after g_bDiskScanDone.
 */
#include "common/Globals.h"

#include "platform/WorkerThread.h"

int32_t g_nOperation = 0;
// Progress counters start at zero, so a bar reads empty until a worker sets a total.
std::atomic<uint64_t> g_qwProgressDone{0};
std::atomic<uint64_t> g_qwProgressTotal{0};
std::atomic<bool> g_bWorkerRunning{false};
std::atomic<bool> g_bCancelRequest{false};
std::atomic<bool> g_bWorkerStopped{false};
std::atomic<int64_t> g_qwStartSeconds{0};
std::atomic<int64_t> g_qwNowSeconds{0};
// Every SharedText starts empty and is only replaced whole by its writer.
SharedText g_strPhaseText;
SharedText g_strElapsed;
SharedText g_strRemaining;
SharedText g_strElapsedCaption;
SharedText g_strRemainingCaption;
SharedText g_strWaitNote;
SharedText g_szRecoverStatus;
std::atomic<uint64_t> g_qwCarvedFileCount{0};
std::atomic<uint64_t> g_qwDeepFoundFiles{0};
std::atomic<bool> g_bDeepScanFailed{false};
std::atomic<bool> g_bFreeRunning{false};
std::atomic<int32_t> g_nFreePercent{0};
std::atomic<uint64_t> g_qwEngineProgressDone{0};
std::atomic<uint64_t> g_qwEngineProgressTotal{0};
int32_t g_nProgressBoldRow = 0;
std::atomic<bool> g_bProgressRepainted{false};

std::string g_strScanMode;
// Null until the main window allocates the 409,600-byte buffer; no reader or writer may use it
// before then.
uint8_t* g_pIoBuffer = nullptr;
uint64_t g_qwSelectedCount = 0;
uint64_t g_qwSelectedBytes = 0;
_TREEITEM* g_hLastTreeItem = nullptr;
bool g_bListRefresh = false;
int32_t g_nListRefreshKind = 0;
bool g_bRepaintRequest = false;

int32_t g_nSelectedDisk = 0;
uint64_t g_qwSelectedStart = 0;
bool g_bWholeDiskSelected = false;
bool g_bDiskMapClicked = false;
bool g_bRangeRegionMode = false;
int32_t g_nRangeDisk = 0;
uint64_t g_qwRangeStartSector = 0;
std::string g_strRangePartition;

bool g_bFilterByExt = false;
// Every slot starts as zeros, so all twenty extension filters begin empty.
char g_aszFilterExt[kFilterExtSlots][kFilterExtSlotBytes] = {};
bool g_bFilterBySize = false;
uint64_t g_qwFilterMinSize = 0;
uint64_t g_qwFilterMaxSize = 0;
bool g_bFilterByDate = false;
int32_t g_nFilterDateKind = 0;
int32_t g_nFilterFromYear = 0, g_nFilterFromMonth = 0, g_nFilterFromDay = 0;
int32_t g_nFilterToYear = 0, g_nFilterToMonth = 0, g_nFilterToDay = 0;

// Zero means MBR, so every disk reads as MBR until the scan writes its style.
int32_t g_anPartitionStyle[kMaxDisks] = {};
// Every field, bytes per sector included, stays zero until the disk scan fills it.
DiskGeometryEntry g_aDiskGeometry[kMaxDisks] = {};
std::atomic<bool> g_bDiskScanDone{false};
// Empty until the start-up disk scan thread is created.
std::shared_ptr<plm::WorkerThread> g_hDiskScanThread;
std::atomic<int32_t> g_nScanDisk{0};
std::atomic<int32_t> g_nScanPartitionCount{0};
int32_t g_nSystemDisk = 0;
int32_t g_nWinMajor = 0;
int32_t g_nWinMinor = 0;
int32_t g_nWinServicePackMajor = 0;
bool g_bGptSupported = false;
uintptr_t g_ulGdiplusToken = 0;

SharedText g_strEngineLog;
// EngineLog formats into these 260 bytes, so a longer message is cut here but logged whole.
char g_szEngineMsg[260] = {};
std::atomic<bool> g_bEngineLogged{false};
SharedText g_strFatalMessage;
int32_t g_ntfs_errno = 0;
std::atomic<bool> g_bEngineBusy{false};
std::atomic<uint32_t> g_dwLastWriteError{0};
std::atomic<bool> g_bSlowWriteNotice{false};
SharedText g_szSlowWriteText;
// AdvanceProgressTicks raises both counters together.
std::atomic<uint64_t> g_qwTickCounterA{0};
std::atomic<uint64_t> g_qwTickCounterB{0};
