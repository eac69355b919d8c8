// The disk layer's one object, g_Partition: the table of physical disks with
// each disk's partition list, and the queries the windows make of it. The
// start-up disk scan fills the tables once; afterwards the windows only read
// them, on the interface thread, through these methods. Partitions are
// walked with one cursor that belongs to the object (FirstPartition,
// GetCurrentPartition, NextPartition, IsPartitionEnd), so a window finishes
// its walk before it calls anything else that walks.
//
// Every method that takes a disk number refuses one outside 0 to 63 with the
// box "Invalid disk ID." and its error value.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "disk/DiskTable.h"
#include "disk/PartitionEntry.h"

// What the disk queries return: the numbers the windows compare with.
enum DiskQueryResult : int {
    kQueryRefused = -1,  // a disk number outside 0 to 63 (after "Invalid disk ID.")
    kQueryNone = 0,      // nothing there: an empty list, the end of the walk, no such entry
    kQueryDone = 2,      // an entry found, the answer given
};

// What the start-up disk scan thread is handed.
struct DiskScanParams {
    DiskTable* pDiskTable;
    std::atomic<int32_t>* pnScanDisk;
    std::atomic<int32_t>* pnScanPartitionCount;
};

class CMyPartition {
public:
    // ---- Tables --------------------------------------------------------------
    // Builds the table at start-up: every disk absent, style 9, default
    // geometry, an empty list. Returns 2. Without memory for the table: the
    // box "Could not get enough memory." and exit code 99.
    int AllocateTables();
    int ResetDiskTable(DiskTable* pTable);
    // Frees every list and the table (tests; the program keeps them to its end).
    void FreeTables();
    bool IsDiskPresent(int nDisk);
    uint8_t IsDiskWritable(int nDisk);
    [[noreturn]] void ExitOutOfMemory();

    // ---- Start-up -------------------------------------------------------------
    // Reads the system's version into g_nWinMajor, g_nWinMinor and
    // g_nWinServicePackMajor; the major version, or 0 (nothing changed) when
    // the system does not tell it.
    int GetWindowsVersion();
    // g_bGptSupported: from version 6 on, and on 5.2 with a service pack; 1.
    int CheckGptSupport();
    // Starts the start-up disk scan thread (DiskScanThread) on the live table
    // and clears a pending cancel request; 1. A thread that cannot be started
    // ends the program (exit code 88) after a box that names the reason.
    int StartDiskScan();
    // Sets g_bCancelRequest; the disk scan never looks at it. 0.
    int RequestCancel();

    // ---- Walking a disk's partitions with the shared cursor ------------------
    int FirstPartition(int nDisk);  // 2 on an entry, 0 for an empty list, -1
    int NextPartition();            // 2 on an entry, 0 at the end
    bool IsPartitionEnd() const;
    bool IsLastPartition() const;   // also true when the cursor stands on nothing
    // Copies name and file-system name (cut to 255 characters), disk, in-layout
    // flag and start sector of the cursor's entry; 2, or 0 (outputs empty)
    // when the cursor stands on nothing.
    int GetCurrentPartition(char (&szName)[256], char (&szFileSystem)[256], int& nDisk, uint8_t& bInLayout,
                            uint64_t& qwStart);
    int GetPartitionCount(int nDisk);

    // ---- Lookups by disk and start sector ------------------------------------
    // The name of the entry starting at `qwStart` or 63 sectors before or
    // after it; empty when none. Walks with the shared cursor. Returns 1.
    int GetPartitionNameByStart(int nDisk, uint64_t qwStart, std::string& strName);
    int GetPartitionEndSector(int nDisk, uint64_t qwStart, uint64_t& qwLast);
    int GetPartitionSectorCount(int nDisk, int nStyle, uint64_t qwStart, uint64_t& qwCount);
    int GetPartitionDetails(int nDisk, uint64_t qwStart, char (&szName)[kPartitionTextBytes], uint64_t& qwCapacity,
                            uint64_t& qwFree, uint64_t& qwUsed, char (&szFileSystem)[kPartitionTextBytes]);
    int GetPartitionKind(int nDisk, uint64_t qwStart);
    uint64_t GetPartitionToken(int nDisk, uint64_t qwStart);

    // ---- Disk queries --------------------------------------------------------
    std::string GetDiskName(int nDisk);  // "\xFF" for a refused disk number
    uint64_t GetDiskToken(int nDisk);
    uint64_t GetDiskSectorCount(int nDisk);
    int GetPartitionStyle(int nDisk);
    bool UseLiveTable() const;

    // Empties the combo box, lists the names of all present disks in disk
    // order and shows the given disk's name; 2, or -1 for a refused disk
    // number. A disk that is not present leaves the box as it was.
    template <class ComboBox> int FillDiskCombo(ComboBox& box, int nDisk);
    // Appends 15 empty rows to a list control; 2.
    template <class ListCtrl> int AddBlankRows(ListCtrl& list);

    // The size text of the disk map: "%.2f" and " bite", " KB", " MB", " GB",
    // " TB" or " EB"; empty from 2^60 bytes on.
    static std::string FormatSize(double bytes);

    // ---- Members -------------------------------------------------------------
    DiskTable* m_pDiskTable = nullptr;
    PartitionEntry* m_pCursor = nullptr;
    DiskScanParams m_ScanParams{};

private:
    // The disk's entry when the number is valid and the table exists; shows
    // "Invalid disk ID." for an invalid number (*refused = true then).
    DiskEntry* Disk(int nDisk, bool* refused);
    static void RefuseDiskNumber();
};

extern CMyPartition g_Partition;

template <class ComboBox> int CMyPartition::FillDiskCombo(ComboBox& box, int nDisk) {
    bool refused = false;
    DiskEntry* disk = Disk(nDisk, &refused);
    if (refused) return kQueryRefused;
    if (!disk || disk->nDisk != nDisk) return kQueryDone;
    box.ResetContent();
    for (const DiskEntry& d : m_pDiskTable->aDisks)
        if (d.nDisk >= 0 && d.szName[0]) box.AddString(d.szName);
    if (disk->szName[0]) box.SetWindowText(disk->szName);
    return kQueryDone;
}

template <class ListCtrl> int CMyPartition::AddBlankRows(ListCtrl& list) {
    for (int i = 0; i < 15; ++i) list.InsertItem(list.GetItemCount(), "");
    return 2;
}
