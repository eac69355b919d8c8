// The full partition scan ("分区全扫描"): a partition addressed by disk and
// first sector, chosen in the disk-range chooser, is scanned as NTFS, FAT32
// or FAT16 by the signature of its first sector, with the search filter.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ResultKindTable.h"
#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DLGRecoveryDiskRange.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/RecoveryEngine.h"
#include "platform/Device.h"

// Tests three fixed offsets in this order: "NTFS" at 3, "FAT32" at 82, "FAT16" at 54. The first
// match wins, so a sector carrying "NTFS" at 3 is Ntfs whatever else it holds. The `at` check
// bounds each comparison by `length`, so a null or short buffer gives None and is never read past
// its end.
CTavrelDlg::BootSignature CTavrelDlg::DetectBootSignature(const uint8_t* sector, size_t length) {
    auto at = [&](size_t offset, const char* text) {
        const size_t n = std::strlen(text);
        return sector && offset + n <= length && std::memcmp(sector + offset, text, n) == 0;
    };
    if (at(3, "NTFS")) return BootSignature::Ntfs;
    if (at(82, "FAT32")) return BootSignature::Fat32;
    if (at(54, "FAT16")) return BootSignature::Fat16;
    return BootSignature::None;
}

// Returns false only when the disk cannot be opened. A failed read still returns true with None,
// so the caller shows the "not formatted" box rather than the open-failure box.
bool CTavrelDlg::ReadPartitionSignature(int disk, uint64_t startSector, BootSignature* signature) {
    *signature = BootSignature::None;
    const std::string path = "\\\\.\\PHYSICALDRIVE" + std::to_string(disk);
    // Nothing here writes: the disk is opened for reading only.
    std::unique_ptr<plm::Device> device = plm::Device::Open(path.c_str(), plm::DeviceAccess::Read);
    if (!device) return false;
    // The sector size comes from the disk's geometry entry, and is never below kSectorBytes. A
    // disk number outside 0..kMaxDisks-1, or an entry of 0, falls back to kSectorBytes.
    uint32_t bytesPerSector = disk >= 0 && disk < kMaxDisks ? g_aDiskGeometry[disk].nBytesPerSector : 0;
    if (bytesPerSector < kSectorBytes) bytesPerSector = kSectorBytes;
    std::vector<uint8_t> sector(bytesPerSector);
    // The byte offset is the start sector times the sector size. For example, sector 2048 at 512
    // bytes per sector is read at byte 1048576.
    if (device->ReadAt(startSector * bytesPerSector, sector.data(), bytesPerSector))
        *signature = DetectBootSignature(sector.data(), sector.size());
    return true;
}

void CTavrelDlg::OnPartitionFullScan() {
    // A refused command returns here, before anything has been changed.
    if (!OpenScanCommand(kModeLostPartition, m_btnFullScan)) return;
    // The engine's volume count is reset even when the range dialog is later cancelled.
    g_Engine.ResetVolumeCount();
    CDLGRecoveryDiskRange range(this);
    CDlgMultyProcess progress(this);

    // The panel stays disabled from the range dialog to the end of the command.
    auto holdPanel = [this] {
        if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(FALSE);
    };
    // From here on, every way out turns the panel back on: after a cancel, after an open failure,
    // and at the end.
    holdPanel();
    range.SetShowSearchFilter(1);
    if (range.DoModal() != IDOK) {
        if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(TRUE);
        return;
    }

    CWaitCursor wait;
    g_strScanMode = kModeLostPartition;
    if (m_pAssistantFrame) {
        m_pAssistantFrame->ShowTipsAfterFullScan();
        m_pAssistantFrame->Invalidate();
    }
    ShowEmptyResults("要恢复的文件大小: 0 MB");

    // The disk, partition name and start sector are the globals left by the range dialog.
    const int disk = g_nRangeDisk;
    const std::string device = "\\\\.\\PHYSICALDRIVE" + std::to_string(disk);
    uint32_t bytesPerSector = disk >= 0 && disk < kMaxDisks ? g_aDiskGeometry[disk].nBytesPerSector : 0;
    if (bytesPerSector < kSectorBytes) bytesPerSector = kSectorBytes;
    g_Engine.ClearTarget();
    // The target's byte offset is the same start sector times sector size that
    // ReadPartitionSignature reads from, so the signature and the scan look at the same place.
    g_Engine.SetTarget(device.c_str(), g_strRangePartition, g_qwRangeStartSector * bytesPerSector,
                       g_qwProgressTotal);
    // The progress dialog's device text: the partition's name, at most 255 characters.
    char name[256] = {};
    // Copying at most 255 bytes into the zeroed 256-byte buffer always leaves a terminating null.
    std::strncpy(name, g_strRangePartition.c_str(), sizeof name - 1);

    // The running flag is raised before the signature read, and each failure path below lowers it
    // again.
    g_bWorkerRunning = true;
    g_qwProgressDone = 0;
    BootSignature signature = BootSignature::None;
    if (!ReadPartitionSignature(disk, g_qwRangeStartSector, &signature)) {
        g_bWorkerRunning = false;
        MessageBox("Open disk failed,please try again.", "Error", MB_ICONINFORMATION);
        if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(TRUE);
        return;
    }

    // One phase under the progress dialog; the tree is filled only from a
    // worker that ran, and only after it has stopped.
    auto phase = [&](int operation, const uint64_t* total, bool first, ResultKindOps::WorkerStarter start) {
        // The device text is set again before each phase. The panel is held again after each
        // phase, so it stays disabled until the end of the command. The result says whether the
        // phase completed.
        progress.SetVolumeDevice(name);
        const bool completed = RunWorkerPhase(progress, operation, total, first,
                                              [start] { (g_Engine.*start)(&g_qwProgressDone, &g_bWorkerRunning); });
        holdPanel();
        return completed;
    };
    const char* fileSystem = signature == BootSignature::Ntfs    ? "NTFS"
                             : signature == BootSignature::Fat32 ? "FAT32"
                             : signature == BootSignature::Fat16 ? "FAT16"
                                                                 : nullptr;
    // An unrecognised first sector, or one that could not be read, ends here with a box that
    // suggests the deep scans; no tree is built.
    if (!fileSystem) {
        g_bWorkerRunning = false;
        MessageBox("该分区没有被格式化,或者文件系统被破坏.请尝试'分区深度扫描'或'硬盘深度扫描' ", "错误",
                   MB_ICONINFORMATION);
    } else {
        const ResultKindOps& ops = *ResultKindOpsFor(kModeLostPartition, fileSystem);
        g_Engine.SetScanMode(fileSystem);
        g_Engine.ClearBootSector();
        // The row's boot-sector reader returns 0 when the boot sector is usable; any other value
        // means the row's error text is shown.
        const bool bootUsable = (g_Engine.*ops.readBootSector)() == 0;
        // Only the NTFS rows have a table reader. The lost FAT rows build their tree with a single
        // worker phase instead.
        if (!ops.readTable) {
            // FAT: the tree in one phase.
            if (bootUsable) {
                // Restores the wait cursor, which a dialog may have replaced, before the phase
                // starts.
                wait.Restore();
                phase(3, nullptr, true, ops.buildTree);
                // A worker handle is taken as the sign that the worker ran; the tree is filled
                // only then.
                if (g_Engine.m_hWorker) {
                    (g_Engine.*ops.fillTree)(&m_treeFolders);
                    m_btnRecover.EnableWindow(TRUE);
                }
            } else {
                MessageBox(ops.bootSectorError, "", MB_OK);
            }
            g_bWorkerRunning = false;
        } else if (!bootUsable) {
            g_bWorkerRunning = false;
            MessageBox(ops.bootSectorError, "", MB_OK);
        } else {
            // NTFS: the file table, then the tree.
            if (phase(1, nullptr, true, ops.readTable)) {
                m_btnRecover.EnableWindow(TRUE);
                const uint64_t units = (g_Engine.*ops.countTableUnits)();
                phase(3, &units, false, ops.buildTree);
                if (g_Engine.m_hWorker) {
                    wait.Restore();
                    (g_Engine.*ops.fillTree)(&m_treeFolders);
                }
            }
            // The Recover button is enabled on this path even when the table phase did not
            // complete.
            m_btnRecover.EnableWindow(TRUE);
        }
    }
    // The tree is shown on every path that got past the range dialog and the disk opening,
    // including the unformatted case.
    m_treeFolders.ShowWindow(SW_SHOW);
    if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(TRUE);
}
