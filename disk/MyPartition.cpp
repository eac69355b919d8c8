/*
 * Holds the program's disk table in g_Partition and answers the queries other code makes against
 * it. AllocateTables gives each of the kMaxDisks slots an empty list with a sentinel head,
 * StartDiskScan runs the thread that fills the lists, and the getters then find entries by disk
 * number and start sector. Disk-number checks go through Disk, which shows "Invalid disk ID." and
 * lets the caller return its refused value. FirstPartition, NextPartition and GetCurrentPartition
 * share one cursor, m_pCursor, which FreeTables clears and GetPartitionNameByStart also moves.
 */
#include "disk/MyPartition.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/Fault.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "common/ThreadStartError.h"
#include "disk/DiskScanThread.h"
#include "disk/PartitionList.h"
#include "platform/OsVersion.h"
#include "platform/WorkerThread.h"

CMyPartition g_Partition;

namespace {
constexpr const char kInvalidDiskId[] = "Invalid disk ID.";

// Adapts the thread entry signature; the parameter is the m_ScanParams member handed to
// WorkerThread::Start.
unsigned DiskScanProc(void* param) { return DiskScanThread(static_cast<DiskScanParams*>(param)); }

// Ends the program with kExitThreadStart after a box chosen by the system error code: one text for
// 1455, one for 8, and the bare number for any other code.
[[noreturn]] void RefuseThreadStart(int error) {
    char text[640];
    if (error == 1455)  // ERROR_COMMITMENT_LIMIT
        std::snprintf(text, sizeof text, "%s",
                      "页面文件太小，无法完成操作。请更改虚拟内存的大小: 请右键点击'我的电脑',选择'属性-高级(或高级系统"
                      "设置)-性能-设置-高级-虚拟内存-更改-自定义大小(推荐选择非系统盘)-初始化=1024,最大值>=2048.32位"
                      "操作系统注意不能超过内存寻址范围4GB'");
    else if (error == 8)  // ERROR_NOT_ENOUGH_MEMORY
        std::snprintf(text, sizeof text, "%s", "分配物理内存失败,请关闭部分程序再试。");
    else
        std::snprintf(text, sizeof text, "错误发生,错误代码 :%d", error);
    FatalFault(ErrorBoxFault(text), kExitThreadStart);
}
} // namespace

void CMyPartition::RefuseDiskNumber() { ReportFault(ErrorBoxFault(kInvalidDiskId)); }

// `refused` is set only for a bad disk number. A good number with no table yields null without it,
// and callers treat that as an empty disk rather than a refusal.
DiskEntry* CMyPartition::Disk(int nDisk, bool* refused) {
    if (!IsValidDiskNumber(nDisk)) {
        RefuseDiskNumber();
        if (refused) *refused = true;
        return nullptr;
    }
    return m_pDiskTable ? &m_pDiskTable->aDisks[nDisk] : nullptr;
}

int CMyPartition::AllocateTables() {
    // A second call frees the previous table and its lists first, so pointers into the old lists
    // no longer hold afterwards.
    if (m_pDiskTable) FreeTables();
    DiskTable* table = new (std::nothrow) DiskTable;
    if (!table) {
        FatalFault(ErrorBoxFault("Could not get enough memory."), kExitFatalDiskLayer);
    }
    m_pDiskTable = table;
    ResetDiskTable(table);
    for (int i = 0; i < kMaxDisks; ++i) {
        // Every disk gets the same default geometry until the scan reads the real one.
        g_aDiskGeometry[i] = DiskGeometryEntry{0, 255, 63, 512, 0};
        DiskEntry& d = table->aDisks[i];
        d.nStyle = kStyleUnknown;
        // The head is a sentinel holding no partition (nDisk -1, kKindListHead); every walk over a
        // list starts at head->pNext.
        PartitionEntry* head = new (std::nothrow) PartitionEntry;
        if (!head) ExitOutOfMemory();
        std::memset(head, 0, sizeof *head);
        head->nDisk = -1;
        head->nKind = kKindListHead;
        d.pHead = head;
    }
    return 2;
}

int CMyPartition::ResetDiskTable(DiskTable* pTable) {
    if (!pTable) return 1;
    for (DiskEntry& d : pTable->aDisks) {
        // The memset also nulls pHead, so the heads must be set after this call, as AllocateTables
        // does. An nDisk of -1 marks the slot absent for IsDiskPresent.
        std::memset(&d, 0, sizeof d);
        d.nDisk = -1;
    }
    return 1;
}

void CMyPartition::FreeTables() {
    if (m_pDiskTable) {
        for (DiskEntry& d : m_pDiskTable->aDisks) {
            // Lists are emptied before their heads are deleted. The cursor is cleared below
            // because it could point into them.
            EmptyPartitionList(d.pHead);
            delete d.pHead;
            d.pHead = nullptr;
        }
        delete m_pDiskTable;
    }
    m_pDiskTable = nullptr;
    m_pCursor = nullptr;
}

int CMyPartition::GetWindowsVersion() {
    plm::OsVersion v;
    if (!plm::GetOsVersion(v)) return 0;
    g_nWinMajor = v.major;
    g_nWinMinor = v.minor;
    g_nWinServicePackMajor = v.servicePackMajor;
    return g_nWinMajor;
}

int CMyPartition::CheckGptSupport() {
    // GPT counts as supported on version 6 or later, or on 5.2 with service pack 1 or later. It
    // reads the globals GetWindowsVersion sets, so that call must come first.
    g_bGptSupported = g_nWinMajor >= 6 || (g_nWinMajor == 5 && g_nWinMinor == 2 && g_nWinServicePackMajor >= 1);
    return 1;
}

int CMyPartition::StartDiskScan() {
    // The parameters live in a member so the pointer given to the thread stays valid after this
    // returns. The cancel flag is cleared before the start so that an earlier request does not
    // stop the new scan.
    m_ScanParams = DiskScanParams{m_pDiskTable, &g_nScanDisk, &g_nScanPartitionCount};
    g_hDiskScanThread.reset();
    g_bCancelRequest = false;
    ClearThreadStartSystemError();
    int error = 0;
    std::shared_ptr<plm::WorkerThread> thread = plm::WorkerThread::Start(DiskScanProc, &m_ScanParams, &error);
    // A failed start never returns here, because RefuseThreadStart ends the program.
    if (!thread) RefuseThreadStart(ThreadStartSystemError(error));
    g_hDiskScanThread = thread;
    return 1;
}

int CMyPartition::RequestCancel() {
    g_bCancelRequest = true;
    return 0;
}

bool CMyPartition::IsDiskPresent(int nDisk) {
    DiskEntry* d = Disk(nDisk, nullptr);
    return d && d->nDisk >= 0;
}

uint8_t CMyPartition::IsDiskWritable(int nDisk) {
    DiskEntry* d = Disk(nDisk, nullptr);
    return d ? d->bWritable : 0;
}

void CMyPartition::ExitOutOfMemory() { ::ExitOutOfMemory(); }

int CMyPartition::FirstPartition(int nDisk) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    // Skips the sentinel head; an empty list or a missing table gives kQueryNone.
    m_pCursor = d && d->pHead ? d->pHead->pNext : nullptr;
    return m_pCursor ? kQueryDone : kQueryNone;
}

int CMyPartition::NextPartition() {
    if (!m_pCursor) return kQueryNone;
    m_pCursor = m_pCursor->pNext;
    return m_pCursor ? kQueryDone : kQueryNone;
}

bool CMyPartition::IsPartitionEnd() const { return m_pCursor == nullptr; }

// True both past the end and on the last entry.
bool CMyPartition::IsLastPartition() const { return !m_pCursor || !m_pCursor->pNext; }

int CMyPartition::GetCurrentPartition(char (&szName)[256], char (&szFileSystem)[256], int& nDisk, uint8_t& bInLayout,
                                      uint64_t& qwStart) {
    if (!m_pCursor) {
        // Without a current entry only the two texts are cleared; the other outputs keep their
        // values.
        szName[0] = szFileSystem[0] = '\0';
        return kQueryNone;
    }
    CopyText(szName, m_pCursor->szName);
    CopyText(szFileSystem, m_pCursor->szFileSystem);
    nDisk = m_pCursor->nDisk;
    bInLayout = m_pCursor->bInLayout;
    qwStart = m_pCursor->qwStartSector;
    return kQueryDone;
}

int CMyPartition::GetPartitionCount(int nDisk) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    if (!d || d->nDisk != nDisk || !d->pHead) return 0;
    int n = 0;
    for (PartitionEntry* e = d->pHead->pNext; e; e = e->pNext) ++n;
    return n;
}

int CMyPartition::GetPartitionNameByStart(int nDisk, uint64_t qwStart, std::string& strName) {
    strName.clear();
    // Walks with the shared cursor, so it leaves m_pCursor at the match or at the end. It always
    // returns 1, and an empty name means no match. Asking for 2,048 also matches an entry at 1,985
    // or 2,111, whichever comes first in the list.
    if (FirstPartition(nDisk) != kQueryDone) return 1;
    while (!IsPartitionEnd()) {
        char name[256], fs[256];
        int disk = 0;
        uint8_t inLayout = 0;
        uint64_t s = 0;
        GetCurrentPartition(name, fs, disk, inLayout, s);
        // The start asked for, or 63 sectors (one track) before or after it.
        if (qwStart == s || (qwStart >= 63 && qwStart - 63 == s) || (s >= 63 && s - 63 == qwStart)) {
            strName = name;
            return 1;
        }
        NextPartition();
    }
    return 1;
}

int CMyPartition::GetPartitionEndSector(int nDisk, uint64_t qwStart, uint64_t& qwLast) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    // Without a match qwLast stays one before qwStart (2,047 for 2,048), and the return is
    // kQueryNone either way, so callers tell a match by qwLast.
    qwLast = qwStart - 1;
    if (!d || !d->pHead) return kQueryNone;
    for (PartitionEntry* e = d->pHead->pNext; e; e = e->pNext)
        if (e->nDisk == nDisk && e->qwStartSector == qwStart) {
            // An entry of no sectors ends where it begins, never before.
            qwLast = LastSectorOf(qwStart, e->qwSectorCount);
            break;
        }
    return kQueryNone;
}

int CMyPartition::GetPartitionSectorCount(int nDisk, int nStyle, uint64_t qwStart, uint64_t& qwCount) {
    qwCount = 0;
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    if (!d) return kQueryDone;
    // For these styles the count of the last entry with this disk and start wins, staying 0 when
    // none matches. Any other style gets the whole disk's sector count.
    if (nStyle >= kStyleMbr && nStyle <= kStyleDynamicGpt) {
        for (PartitionEntry* e = d->pHead ? d->pHead->pNext : nullptr; e; e = e->pNext)
            if (e->nDisk == nDisk && e->qwStartSector == qwStart) qwCount = e->qwSectorCount;
    } else {
        qwCount = d->qwTotalSectors;
    }
    return kQueryDone;
}

int CMyPartition::GetPartitionDetails(int nDisk, uint64_t qwStart, char (&szName)[kPartitionTextBytes],
                                      uint64_t& qwCapacity, uint64_t& qwFree, uint64_t& qwUsed,
                                      char (&szFileSystem)[kPartitionTextBytes]) {
    szFileSystem[0] = '\0';
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    // When nothing matches, the outputs other than szFileSystem keep what they held.
    for (PartitionEntry* e = d && d->pHead ? d->pHead->pNext : nullptr; e; e = e->pNext)
        if (e->nDisk == nDisk && e->qwStartSector == qwStart) {
            CopyText(szName, e->szName);
            CopyText(szFileSystem, e->szFileSystem);
            qwCapacity = e->qwCapacityBytes;
            qwFree = e->qwFreeBytes;
            qwUsed = e->qwUsedBytes;
            return kQueryDone;
        }
    return kQueryNone;
}

int CMyPartition::GetPartitionKind(int nDisk, uint64_t qwStart) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    if (!d) return 9;
    // Unlike the lookups above, this one and GetPartitionToken match on the start alone, without
    // comparing the entry's nDisk.
    for (PartitionEntry* e = d->pHead ? d->pHead->pNext : nullptr; e; e = e->pNext)
        if (e->qwStartSector == qwStart) return e->nKind;
    return 0;
}

uint64_t CMyPartition::GetPartitionToken(int nDisk, uint64_t qwStart) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return UINT64_MAX;
    if (!d) return 9;
    for (PartitionEntry* e = d->pHead ? d->pHead->pNext : nullptr; e; e = e->pNext)
        if (e->qwStartSector == qwStart) return e->qwToken;
    return 0;
}

std::string CMyPartition::GetDiskName(int nDisk) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    // A refused number gives a one-character string of byte 0xFF, while a missing table gives an
    // empty string.
    if (refused) return std::string(1, '\xFF');
    return d ? std::string(d->szName) : std::string();
}

uint64_t CMyPartition::GetDiskToken(int nDisk) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return UINT64_MAX;
    return d ? d->qwToken : 0;
}

uint64_t CMyPartition::GetDiskSectorCount(int nDisk) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return UINT64_MAX;
    return d ? d->qwTotalSectors : 0;
}

int CMyPartition::GetPartitionStyle(int nDisk) {
    bool refused = false;
    DiskEntry* d = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    return d ? d->nStyle : 0;
}

bool CMyPartition::UseLiveTable() const { return m_pDiskTable != nullptr; }

std::string CMyPartition::FormatSize(double bytes) {
    struct Unit {
        double below;  // the unit serves values below this (the GB row up to and including it)
        double divisor;
        const char* name;
    };
    const double k = 1024.0;
    const Unit units[] = {
        {k, 1.0, " bite"},
        {k * k, k, " KB"},
        {k * k * k, k * k, " MB"},
        {0, k * k * k, " GB"},  // up to and including 2^40
        {k * k * k * k * k, k * k * k * k, " TB"},
        {k * k * k * k * k * k, k * k * k * k * k, " EB"},
    };
    const double tera = k * k * k * k;
    // Takes the first row whose bound the value is below and divides by that row's divisor,
    // printing two decimals: 1,536 gives "1.50 KB". The GB row instead takes everything up to and
    // including 2^40, so 1,099,511,627,776 gives "1024.00 GB". A value not below the last bound
    // gives an empty string.
    for (const Unit& u : units) {
        bool fits = u.below == 0 ? bytes <= tera : bytes < u.below;
        if (fits) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f%s", bytes / u.divisor, u.name);
            return text;
        }
    }
    return std::string();
}
