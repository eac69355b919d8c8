// What differs between the kinds of results (quick NTFS, lost NTFS, quick
// FAT32, quick FAT16, lost FAT32, lost FAT16, deep): one row per kind picks
// among the engine's and the main window's entry points, so that the scan
// commands and the list, filter, preview and recovery handlers ask the row
// of the current results instead of each switching on the kind.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "app/tavrelDlg.h"
#include "engine/RecoveryEngine.h"

struct ResultKindOps {
    using Engine = CRecoveryEngine;
    using WorkerStarter = int (Engine::*)(std::atomic<uint64_t>*, std::atomic<bool>*);
    using RecoveryStarter = bool (Engine::*)(const char*, SharedText*, std::atomic<uint64_t>*, std::atomic<bool>*,
                                             std::atomic<uint64_t>*);
    // Previews copy into memory: nothing is ever written for a preview, so
    // the scanned volume (perhaps the system's own) is never written on.
    using PreviewExtractor = int (Engine::*)(PreviewCopy&, uint64_t, uint64_t);
    using FilterApplier = int (CTavrelDlg::*)(CListCtrlEx&, CImageList*, uint8_t, uint8_t, uint8_t, uint8_t, CString,
                                              CString, int64_t, int64_t, int, int, int, int, int, int);

    // ---- the scan (null for the deep results, which a sector range starts) ----
    int (Engine::*readBootSector)();  // 0 when the boot sector is usable
    const char* bootSectorError;      // the box's text when it is not
    // A quick FAT scan builds its tree here, on the interface thread; the
    // other kinds run workers: NTFS reads its file table first (operation 1,
    // then `countTableUnits` is the tree phase's total), every one of them
    // then builds its tree (operation 3).
    int (Engine::*buildOnInterfaceThread)();
    WorkerStarter readTable;
    uint64_t (Engine::*countTableUnits)() const;
    WorkerStarter buildTree;
    int (Engine::*fillTree)(CTreeCtrl*);

    // ---- the file list ----
    // Makes the node the tree's path leads to the current one: 0 found.
    int (*findCurrentNode)(int32_t* attribute);
    int (*fillFileList)(CTavrelDlg& window, int attribute);
    int (CTavrelDlg::*syncListCheck)(CListCtrlEx&, int, CMutiTreeCtrl&, HTREEITEM);
    bool treeFollowsListCheck;  // folder trees: items of the file follow its row
    FilterApplier applyFilter;  // null: the filter does not apply

    // ---- preview and recovery ----
    PreviewExtractor extractForPreview;
    RecoveryStarter startRecovery;
    // What the writer puts on an output that stores holes, where it writes
    // files with holes sparse; null: the kind has no holes (the declared
    // sizes are what is written).
    uint64_t (*bytesToWriteSparse)();
};

// The row for a scan mode (g_strScanMode's values) and the file system the
// engine works on ("NTFS", "FAT32", "FAT16" or "FAT"); null when results of
// that kind cannot exist.
const ResultKindOps* ResultKindOpsFor(const std::string& scanMode, const std::string& fileSystem);
// The row of the results shown now.
const ResultKindOps* CurrentResultKindOps();
