// Recovery: the checked files of the current results written by their
// kind's writer below a new output root in a folder the user picks, never on
// the scanned volume or disk area, and how it went.
#include <shlobj.h>
#include <winioctl.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ResultKindTable.h"
#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/RecoveryEngine.h"
#include "platform/ByteView.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/DriveQueries.h"
#include "platform/FolderBrowserSeam.h"
#include "platform/OutputFile.h"
#include "platform/WorkerThread.h"

namespace {

// File-system folders only, not below the domain. The browse-for-computer
// bit is left out: it greys the OK button for anything but a computer.
constexpr unsigned kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;

// Files a recovery writer could not write whole; the writer keeps its
// address until it ends, and the handler waits for that end.
std::atomic<uint64_t> g_qwRecoverFailed{0};

char UpperDriveLetter(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return (c >= 'A' && c <= 'Z') ? c : '\0';
}

// The drive letter of a folder path, upper case: D:\out, d:out, and the
// same behind the \\?\ and \\.\ prefixes, which name the same drive
// (\\?\UNC\server is a network path). 0 when the path names none.
char DriveLetterOf(const std::string& folder) {
    std::string_view path(folder);
    if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') &&
        path[3] == '\\')
        path.remove_prefix(4);
    if (path.size() < 2 || path[1] != ':') return '\0';
    return UpperDriveLetter(path[0]);
}

// Where the volume of a drive letter lies: its disk and its byte range.
struct VolumeExtent {
    bool known = false;
    uint32_t disk = 0;
    bool rangeKnown = false;
    uint64_t start = 0, length = 0;
};

VolumeExtent AskVolumeExtent(char letter) {
    VolumeExtent extent;
    const char path[7] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
    std::unique_ptr<plm::Device> volume = plm::Device::Open(path, plm::DeviceAccess::Read);
    if (!volume) return extent;
    if (!plm::StorageDeviceNumber(*volume, &extent.disk, nullptr)) return extent;
    extent.known = true;
    uint32_t got = 0;
    uint8_t info[sizeof(PARTITION_INFORMATION_EX)] = {};
    if (volume->IoControl(IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, info, sizeof info, &got)) {
        plm::ByteView v(info, sizeof info);
        extent.rangeKnown = true;
        extent.start = v.u64(offsetof(PARTITION_INFORMATION_EX, StartingOffset));
        extent.length = v.u64(offsetof(PARTITION_INFORMATION_EX, PartitionLength));
    } else if (volume->IoControl(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, info, sizeof(PARTITION_INFORMATION),
                                 &got)) {
        plm::ByteView v(info, sizeof(PARTITION_INFORMATION));
        extent.rangeKnown = true;
        extent.start = v.u64(offsetof(PARTITION_INFORMATION, StartingOffset));
        extent.length = v.u64(offsetof(PARTITION_INFORMATION, PartitionLength));
    }
    return extent;
}

} // namespace

std::string CTavrelDlg::OutputRootName(int year, int month, int day, int hour, int minute, int second,
                                       int millisecond) {
    char digits[128];
    std::snprintf(digits, sizeof digits, "%d%d%d%d%d%d%d", year, month, day, hour, minute, second, millisecond);
    return std::string("RecoveredFiles(") + digits + ")";
}

std::string CTavrelDlg::CreateOutputRoot(const std::string& folder, const std::string& name) {
    if (folder.empty()) return {};
    std::string base = folder;
    if (base.back() != '\\') base += '\\';
    // The time digits are not unique (11 January and 1 November give the
    // same ones), so a folder that exists is never reused: the files of two
    // runs would mix, or later ones get numbered names.
    for (unsigned n = 1; n <= 999; ++n) {
        const std::string path = base + name + (n == 1 ? std::string() : "_" + std::to_string(n));
        if (::CreateDirectoryA(path.c_str(), nullptr)) return path + "\\";
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

bool CTavrelDlg::IsOnScannedDevice(const std::string& folder) {
    const char letter = DriveLetterOf(folder);
    if (!letter) return false;
    const char* device = g_Engine.m_szDevicePath;
    const size_t length = strnlen(device, sizeof g_Engine.m_szDevicePath);
    if (length < 4 || std::strncmp(device, "\\\\.\\", 4) != 0) return false;
    // A volume by its letter.
    if (length == 6 && device[5] == ':') return UpperDriveLetter(device[4]) == letter;
    // A disk: the chosen folder's volume may lie on it.
    constexpr char kDisk[] = "PHYSICALDRIVE";
    if (length <= 4 + sizeof kDisk - 1 || _strnicmp(device + 4, kDisk, sizeof kDisk - 1) != 0) return false;
    char* end = nullptr;
    const unsigned long disk = std::strtoul(device + 4 + sizeof kDisk - 1, &end, 10);
    if (!end || *end) return false;
    const VolumeExtent volume = AskVolumeExtent(letter);
    if (!volume.known || volume.disk != disk) return false;
    // A partition scan reads that partition only; a disk scan carves the
    // disk's free areas too, so any volume of the disk counts.
    if (g_strScanMode != kModeLostPartition || !volume.rangeKnown) return true;
    const uint64_t at = g_Engine.m_qwPartitionOffset;
    return at >= volume.start && at - volume.start < volume.length;
}

uint64_t CTavrelDlg::BytesToWrite(bool holesStored) {
    const ResultKindOps* ops = CurrentResultKindOps();
    if (!holesStored || !ops || !ops->bytesToWriteSparse) return g_qwSelectedBytes;
    // The checked files' records are read again: a moment for many files.
    CWaitCursor wait;
    return ops->bytesToWriteSparse();
}

namespace {

// The count alone cannot tell the user which files came out damaged: the
// first of them are named, the rest counted.
std::string NamedFilesText(uint64_t count, const std::vector<std::string>& named) {
    std::string text;
    uint64_t shown = 0;
    for (const std::string& path : named) {
        if (shown == count) break;
        text += "\n" + path;
        ++shown;
    }
    if (count > shown && shown > 0) text += "\n以及另外" + std::to_string(count - shown) + "个文件.";
    return text;
}

} // namespace

std::string CTavrelDlg::IncompleteFilesMessage(uint64_t count, const std::vector<std::string>& named) {
    return "恢复结束,有" + std::to_string(count) + "个文件没有能完整恢复." + NamedFilesText(count, named);
}

std::string CTavrelDlg::CancelledRecoveryMessage(uint64_t count, const std::vector<std::string>& named) {
    std::string text = "恢复已取消.已经恢复的文件保留在目标文件夹中.";
    if (count > 0) text += "\n有" + std::to_string(count) + "个文件没有能完整恢复." + NamedFilesText(count, named);
    return text;
}

void CTavrelDlg::OnRecover() {
    if (g_bWorkerRunning) return;
    g_strElapsed.Clear();
    g_strRemaining.Clear();
    g_strWaitNote.Clear();
    g_strPhaseText.Clear();
    g_qwCarvedFileCount = 0;
    g_szRecoverStatus.Clear();
    // g_hLastTreeItem stays: the list's check boxes go on reaching the tree
    // item of the listed folder after the recovery.
    g_bListRefresh = false;
    g_nListRefreshKind = 0;

    // The number of ticked files, not their bytes: empty files are files
    // too, and ticking only them must write them.
    if (g_qwSelectedCount == 0) {
        MessageBox("请选择要恢复的文件.", "错误!", MB_OK);
        return;
    }
    std::string folder;
    if (!plm::BrowseForFolder(::GetFocus(), "选择一个源文件子文件夹.", kBrowseFlags, folder)) return;
    if (folder.empty()) return;
    RecoverInto(folder);
}

void CTavrelDlg::RecoverInto(const std::string& folder) {
    const ResultKindOps* ops = CurrentResultKindOps();
    if (!ops) return;
    const ResultKindOps::RecoveryStarter start = ops->startRecovery;
    if (IsOnScannedDevice(folder)) {
        MessageBox("不能把文件恢复到正在扫描的分区上,那样会覆盖要恢复的数据.请选择其他分区上的文件夹.", "错误!",
                   MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    uint64_t freeBytes = 0;
    if (const char letter = DriveLetterOf(folder)) {
        const char root[4] = {letter, ':', '\\', '\0'};
        if (!plm::DiskFreeSpace(root, nullptr, nullptr, &freeBytes)) freeBytes = 0;
    }
    // The records are read again only when the declared sizes do not fit
    // and the drive has room at all.
    const bool fits = g_qwSelectedBytes < freeBytes ||
                      (freeBytes > 0 && BytesToWrite(plm::OutputFile::SupportsSparseFiles(folder)) < freeBytes);
    if (!fits) {
        MessageBox("磁盘空间不够,请重新选择一个分区.", "错误.", MB_OK);
        return;
    }
    if (!EnsureIoBuffer()) return;
    const plm::LocalTime t = plm::GetLocalTime();
    const std::string root = CreateOutputRoot(
        folder, OutputRootName(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond));
    if (root.empty()) {
        MessageBox("无法在选择的文件夹中建立恢复文件夹,请重新选择一个文件夹.", "错误!", MB_OK | MB_ICONEXCLAMATION);
        return;
    }

    g_qwProgressDone = 0;
    g_qwProgressTotal = g_qwSelectedBytes;
    g_bWorkerRunning = true;
    const bool started = (g_Engine.*start)(root.c_str(), &g_szRecoverStatus, &g_qwProgressDone, &g_bWorkerRunning,
                                           &g_qwRecoverFailed);
    g_nOperation = 2;
    if (!started) {
        // The starter has told the user; no writer will clear the flag.
        g_bWorkerRunning = false;
        return;
    }
    const std::shared_ptr<plm::WorkerThread> writer = g_Engine.m_hWorker;
    CDlgMultyProcess progress(this);
    const INT_PTR result = RunWithPanelDisabled(progress);
    {
        // After a cancel the writer finishes the piece in hand; no other
        // command starts before it has ended.
        CWaitCursor wait;
        if (writer) writer->Wait(~0u);
    }
    g_bWorkerRunning = false;

    uint32_t code = 0;
    const bool whole = writer && writer->ExitCode(&code) && code == 2;
    const uint64_t failed = g_qwRecoverFailed;
    if (whole && failed == 0) {
        MessageBox("恢复完成.", "信息!", MB_ICONINFORMATION);
    } else if (result == IDCANCEL) {
        // A file among the kept ones may not be whole (the one the cancel
        // cut, any found damaged before): the user learns which.
        const std::string text = CancelledRecoveryMessage(failed, g_Engine.LastIncompleteFiles());
        if (failed == 0) MessageBox(text.c_str(), "信息!", MB_ICONINFORMATION);
        else MessageBox(text.c_str(), "错误!", MB_ICONEXCLAMATION);
    } else if (failed > 0) {
        const std::string text = IncompleteFilesMessage(failed, g_Engine.LastIncompleteFiles());
        MessageBox(text.c_str(), "错误!", MB_ICONEXCLAMATION);
    } else {
        MessageBox("恢复没有完成.", "错误!", MB_ICONEXCLAMATION);
    }
}
