// The quick scan ("快速扫描"): a volume chosen by its drive letter is scanned
// by the file system it reports, for deleted files only.
#include <cstring>
#include <string>
#include <vector>

#include "app/ResultKindTable.h"
#include "app/tavrelDlg.h"
#include "common/CompareNoCase.h"
#include "common/Globals.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DlgDriverDataRecovery.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/RecoveryEngine.h"
#include "platform/DriveQueries.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

// Fills the engine's volume slots with each fixed or removable drive, as a device path and its
// root, up to kVolumeSlots, and returns how many were added. The picker opened by OnQuickScan
// lists these.
int CTavrelDlg::ListVolumes() {
    // The count starts from zero, so volumes from an earlier listing are not counted again.
    g_Engine.ResetVolumeCount();
    // The buffer is sized from the system's own answer (all 26 letters take
    // 104 bytes and the closing terminator); drives that appear between the
    // two calls make it ask again.
    std::vector<char> drives(1, '\0');
    // After four tries in which the list keeps growing, drives is left as a lone terminator and no
    // volume is listed.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t need = plm::LogicalDriveStrings(0, nullptr);
        // Passing need + 1 of the need + 2 zeroed bytes keeps the last byte zero, so the walk
        // below always finds the end of the list.
        drives.assign(static_cast<size_t>(need) + 2, '\0');
        // A result above need means the list grew between the two calls.
        if (plm::LogicalDriveStrings(need + 1, drives.data()) <= need) break;
        drives.assign(1, '\0');
    }
    int count = 0;
    // Each root is a terminated string, and an empty one ends the list.
    for (const char* root = drives.data(); *root && count < kVolumeSlots; root += std::strlen(root) + 1) {
        if (!IsAsciiLetter(root[0]) || root[1] != ':') continue;
        const unsigned type = plm::DriveType(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        // For example, root "D:\" gives the device "\\.\d:", with the letter at index 4.
        char device[] = "\\\\.\\a:";
        device[4] = AsciiLower(root[0]);
        g_Engine.IncrementVolumeCount();
        g_Engine.AddVolume(count, device, root);
        ++count;
    }
    return count;
}

// Returns None for any name but NTFS, FAT32, FAT16 or FAT, and then sets workingName to empty. For
// example, "fat" becomes "FAT", then "FAT16", and the working name is FAT16.
CTavrelDlg::QuickScanKind CTavrelDlg::ClassifyFileSystem(const char* fileSystem, std::string* workingName) {
    std::string working = fileSystem ? fileSystem : "";
    for (char& c : working) c = AsciiUpper(c);
    if (working == "FAT") working = "FAT16";
    const bool known = working == "NTFS" || working == "FAT32" || working == "FAT16";
    if (workingName) *workingName = known ? working : std::string();
    if (!known) return QuickScanKind::None;
    if (CompareNoCaseN(fileSystem, "FAT32", 5)) return QuickScanKind::Fat32;
    if (CompareNoCaseN(fileSystem, "FAT16", 5) || CompareNoCaseN(fileSystem, "FAT", 3)) return QuickScanKind::Fat16;
    return QuickScanKind::Ntfs;
}

// The volume picker runs first. The chosen letter then sets the scan target, and the file system
// it reports picks the operations from the result-kind table. Those operations either build on
// this thread or run two worker phases under the progress dialog.
void CTavrelDlg::OnQuickScan() {
    if (!OpenScanCommand(kModeQuickScan, m_btnQuickScan)) return;
    CDlgDriverDataRecovery picker(this);
    CDlgMultyProcess progress(this);

    ListVolumes();
    RunWithPanelDisabled(picker);
    char chosen[3] = {};
    picker.GetSelectedDrive(chosen);
    // When no letter was chosen, the command ends here.
    if (!IsAsciiLetter(chosen[0])) {
        g_bWorkerRunning = false;
        return;
    }

    CWaitCursor wait;
    g_strScanMode = kModeQuickScan;
    if (m_pAssistantFrame) {
        m_pAssistantFrame->ShowTipsAfterQuickScan();
        m_pAssistantFrame->Invalidate();
    }
    ShowEmptyResults("要恢复的文件总大小: 0 MB");

    char device[] = "\\\\.\\a:";
    device[4] = AsciiLower(chosen[0]);
    char root[] = "a:\\";
    // The device path uses the lower-case letter, and the root keeps the letter as chosen.
    root[0] = chosen[0];
    uint64_t totalBytes = 0;
    // If the query fails, totalBytes stays 0. The target length is a whole number of sectors, with
    // any remainder dropped.
    plm::DiskFreeSpace(root, nullptr, &totalBytes, nullptr);
    g_Engine.ClearTarget();
    g_Engine.SetTarget(device, "", 0, totalBytes / kSectorBytes);

    char fileSystem[520] = {};
    plm::VolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof fileSystem);
    std::string working;
    const QuickScanKind kind = ClassifyFileSystem(fileSystem, &working);
    // On an unformatted or unknown volume, the assistant goes back to its pre-scan tips.
    if (kind == QuickScanKind::None) {
        if (m_pAssistantFrame) {
            m_pAssistantFrame->ShowTipsBeforeScan();
            m_pAssistantFrame->Invalidate();
        }
        g_bWorkerRunning = false;
        MessageBox("该分区没有被格式化,或者文件系统被破坏.请尝试'分区全扫描'", "错误", MB_ICONINFORMATION);
        return;
    }
    g_Engine.SetScanMode(working);
    g_Engine.ClearBootSector();

    const ResultKindOps& ops = *ResultKindOpsFor(kModeQuickScan, working);
    if (ops.buildOnInterfaceThread) {
        // The FAT scans run here, on the interface thread.
        if ((g_Engine.*ops.readBootSector)() == 0) {
            (g_Engine.*ops.buildOnInterfaceThread)();
            wait.Restore();
            (g_Engine.*ops.fillTree)(&m_treeFolders);
            m_btnRecover.EnableWindow(TRUE);
        } else {
            MessageBox(ops.bootSectorError, "", MB_OK);
        }
        g_bWorkerRunning = false;
    } else if ((g_Engine.*ops.readBootSector)() != 0) {
        g_bWorkerRunning = false;
        MessageBox(ops.bootSectorError, "", MB_OK);
    } else {
        progress.SetVolumeDevice(chosen);
        // Phase 1 reads the table. Phase 3 only runs when phase 1 ends without a stop request.
        const bool read = RunWorkerPhase(progress, 1, nullptr, true, [&ops] {
            (g_Engine.*ops.readTable)(&g_qwProgressDone, &g_bWorkerRunning);
        });
        m_btnRecover.EnableWindow(TRUE);
        if (read) {
            // Phase 3's progress total is the table's unit count, not a byte count.
            const uint64_t units = (g_Engine.*ops.countTableUnits)();
            RunWorkerPhase(progress, 3, &units, false,
                           [&ops] { (g_Engine.*ops.buildTree)(&g_qwProgressDone, &g_bWorkerRunning); });
            wait.Restore();
            (g_Engine.*ops.fillTree)(&m_treeFolders);
            m_btnRecover.EnableWindow(TRUE);
        }
    }
    // The tree is shown on every path that gets past the file-system check, including a boot
    // sector error.
    m_treeFolders.ShowWindow(SW_SHOW);
}
