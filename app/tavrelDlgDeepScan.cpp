// The two deep scans: "分区深度扫描" carves a whole volume chosen by drive
// letter, "硬盘深度扫描" a sector range of a disk chosen in the range chooser.
// Both take the types to carve from the file-type chooser and run the carver
// under the progress dialog; the carved files then show in one folder per
// type.
#include <cstdint>
#include <string>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DLGDeepFileType.h"
#include "dialogs/DLGRecoveryDiskRange.h"
#include "dialogs/DlgDriverDataRecovery.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/RecoveryEngine.h"
#include "platform/DriveQueries.h"

namespace {

constexpr char kEmptyStatus[] = "要恢复的文件总大小: 0 MB";
constexpr char kUnsupportedVolume[] = "不支持的文件系统或者文件系统已经损坏,请选择'硬盘深度扫描'";
constexpr int kDeepScanOperation = 6;

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void EnablePanel(CTavrelDlg& dlg, BOOL enable) {
    if (dlg.m_pAssistantFrame) dlg.m_pAssistantFrame->EnablePanel(enable);
}

// Both commands from the chosen target on: the mode, the assistant's advice
// and an empty result.
void ShowDeepScanStart(CTavrelDlg& dlg, const char* mode) {
    g_strScanMode = mode;
    if (dlg.m_pAssistantFrame) {
        dlg.m_pAssistantFrame->ShowTipsAfterDeepScan();
        dlg.m_pAssistantFrame->Invalidate();
    }
    dlg.ShowEmptyResults(kEmptyStatus);
}

// One deep scan of `count` sectors from `first` of the engine's target
// under the progress dialog. The tree is filled only from a carver that ran
// and has stopped for good (after a cancel the dialog closes at once, and
// the carver may still be filing its last file), and only when the carver
// could open its device. The assistant's panel is left disabled.
void RunDeepScan(CTavrelDlg& dlg, CDlgMultyProcess& progress, uint64_t first, uint64_t count,
                 const char* fileSystem) {
    // A failure left by an earlier scan must not hide this one's results.
    g_bDeepScanFailed = false;
    int started = 2;
    dlg.RunWorkerPhase(progress, kDeepScanOperation, &count, true, [&] {
        started = g_Engine.StartDeepScan(first, count, &g_qwProgressDone, &g_qwDeepFoundFiles, &g_bWorkerRunning,
                                         &g_bDeepScanFailed, 0, fileSystem, 0);
    });
    EnablePanel(dlg, FALSE);
    // A carver that could not start has been reported by its starter and
    // found nothing.
    if (started != 0) return;
    if (!g_bDeepScanFailed) {
        CWaitCursor wait;
        g_Engine.FillDeepScanTree(&dlg.m_treeFolders);
    }
    dlg.m_treeFolders.ShowWindow(SW_SHOW);
    dlg.m_btnRecover.EnableWindow(TRUE);
}

} // namespace

void CTavrelDlg::OnPartitionDeepScan() {
    if (!OpenScanCommand(kModeDeepVolume, m_btnPartitionDeepScan)) return;
    // Carved results have no names or dates to filter by.
    m_btnFilter.EnableWindow(FALSE);
    CDlgDriverDataRecovery picker(this);
    CDLGDeepFileType types(this);
    CDlgMultyProcess progress(this);

    ListVolumes();
    RunWithPanelDisabled(picker);
    char chosen[3] = {};
    picker.GetSelectedDrive(chosen);
    if (!IsDriveLetter(chosen[0])) {
        g_bWorkerRunning = false;
        return;
    }

    char device[] = "\\\\.\\a:";
    device[4] = chosen[0];
    char root[] = "a:\\";
    root[0] = chosen[0];
    char fileSystem[520] = {};
    uint64_t totalBytes = 0;
    {
        CWaitCursor wait;
        plm::VolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof fileSystem);
        plm::DiskFreeSpace(root, nullptr, &totalBytes, nullptr);
    }
    if (ClassifyFileSystem(fileSystem, nullptr) == QuickScanKind::None) {
        g_bWorkerRunning = false;
        MessageBox(kUnsupportedVolume, "错误", MB_ICONEXCLAMATION);
        return;
    }

    // The panel stays disabled from the file-type chooser to the end.
    EnablePanel(*this, FALSE);
    if (types.DoModal() != IDOK) {
        EnablePanel(*this, TRUE);
        return;
    }
    const uint64_t sectors = totalBytes / kSectorBytes;
    g_Engine.ClearTarget();
    g_Engine.SetTarget(device, "", 0, sectors);
    ShowDeepScanStart(*this, kModeDeepVolume);
    progress.SetVolumeDevice(chosen);
    RunDeepScan(*this, progress, 0, sectors, fileSystem);
    EnablePanel(*this, TRUE);
}

void CTavrelDlg::OnDiskDeepScan() {
    if (!OpenScanCommand(kModeDeepDisk, m_btnDiskDeepScan)) return;
    m_btnFilter.EnableWindow(FALSE);
    g_Engine.ResetVolumeCount();
    CDLGRecoveryDiskRange range(this);
    CDLGDeepFileType types(this);
    CDlgMultyProcess progress(this);

    // The panel stays disabled from the range chooser to the end.
    EnablePanel(*this, FALSE);
    range.SetShowSearchFilter(0);
    if (range.DoModal() != IDOK || types.DoModal() != IDOK) {
        EnablePanel(*this, TRUE);
        return;
    }
    const int disk = g_nRangeDisk;
    const uint64_t first = g_qwRangeStartSector, count = g_qwProgressTotal;
    ShowDeepScanStart(*this, kModeDeepDisk);
    const std::string device = "\\\\.\\PHYSICALDRIVE" + std::to_string(disk);
    g_Engine.ClearTarget();
    g_Engine.SetTarget(device.c_str(), "", first * kSectorBytes, count);
    progress.SetDiskDevice(disk);
    RunDeepScan(*this, progress, first, count, "");
    EnablePanel(*this, TRUE);
}
