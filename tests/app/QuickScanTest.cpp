// The quick scan from the main window, end to end: a generated MBR disk with
// an NTFS, a FAT32 and a FAT16 volume holding deleted files is served as the
// system's disks, the start-up disk scan runs on it, and the real window is
// driven as a user drives it (the button, the volume picker, the progress
// dialog). The found folders in the tree are checked against what the image
// builder wrote.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "disk/MyPartition.h"
#include "engine/RecoveryEngine.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/app/ScanDriver.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorkerEnd.h"

using tst::WindowDriver;

namespace quickscant {

using Names = std::set<std::string>;

constexpr uint64_t kNtfsStart = 2048, kNtfsSectors = 40960;  // 20 MiB
constexpr uint64_t kFat32Start = kNtfsStart + kNtfsSectors, kFat32Sectors = 81920;
constexpr uint64_t kFat16Start = kFat32Start + kFat32Sectors, kFat16Sectors = 32768;
constexpr uint64_t kDiskSectors = kFat16Start + kFat16Sectors + 2048;

const char kProgressCaption[] = "进度";
const char kPickerCaption[] = "Devices";
const char kConfirmText[] = "重新扫描会清除已经扫描到的文件,是否继续?";

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The disk, written once for the whole program, and its manifests.
struct Disk {
    std::string folder;
    std::vector<tb::NtfsManifestEntry> ntfs;
    std::vector<tb::FatManifestEntry> fat32, fat16;
};

const Disk& TheDisk() {
    static const Disk disk = [] {
        Disk d;
        d.folder = tst::ScratchFolder("quick-scan-disk");
        tb::SparseImage image(d.folder + "\\disk.img", kDiskSectors * 512);
        tb::MbrDisk()
            .Primary(0, 0x07, kNtfsStart, kNtfsSectors, true)
            .Primary(1, 0x0C, kFat32Start, kFat32Sectors)
            .Primary(2, 0x06, kFat16Start, kFat16Sectors)
            .Write(image);

        tb::NtfsOptions options;
        options.totalSectors = kNtfsSectors;
        // Enough records that a cancel finds the reader still at work.
        options.mftRecords = 8000;
        tb::NtfsVolume ntfs(options);
        tb::NtfsEntryOptions gone;
        gone.deleted = true;
        const uint64_t root = tb::NtfsVolume::kRoot;
        const uint64_t projects = ntfs.AddFolder(root, "Projects");
        ntfs.AddFile(projects, "plan.txt", Bytes(300, 1));
        const uint64_t old = ntfs.AddFolder(projects, "Old", gone);
        ntfs.AddFile(old, "v1.txt", Bytes(5000, 2), gone);
        ntfs.AddFile(old, "v2.txt", Bytes(700, 3), gone);
        const uint64_t clean = ntfs.AddFolder(projects, "Clean");
        ntfs.AddFile(clean, "keep.txt", Bytes(40, 4));
        const uint64_t photos = ntfs.AddFolder(root, "Photos");
        ntfs.AddFile(photos, "a.jpg", Bytes(9000, 5), gone);
        const uint64_t untouched = ntfs.AddFolder(root, "Untouched");
        ntfs.AddFile(untouched, "x.txt", Bytes(10, 6));
        const uint64_t removed = ntfs.AddFolder(root, "Removed", gone);
        ntfs.AddFile(removed, "y.txt", Bytes(100, 7), gone);
        const uint64_t papers = ntfs.AddFolder(root, "资料");
        ntfs.AddFile(papers, "报告.doc", Bytes(2000, 8), gone);
        ntfs.AddFile(root, "lost.txt", Bytes(50, 9), gone);
        ntfs.AddFile(root, "kept.txt", Bytes(50, 10));
        ntfs.AddFile(700, "orphan.txt", Bytes(60, 11), gone);  // its folder record is not there
        ntfs.Write(image, kNtfsStart);
        d.ntfs = ntfs.Manifest();

        tb::FatFormat f32;
        f32.kind = tb::FatKind::Fat32;
        f32.sectors = kFat32Sectors;
        f32.sectorsPerCluster = 1;
        f32.label = "FATVOL";
        tb::FatVolume fat32(image, kFat32Start, f32);
        fat32.AddFolder("/DCIM");
        fat32.AddFolder("/DCIM/100CANON");
        fat32.AddFile("/DCIM/100CANON/IMG_0001.JPG", Bytes(3000, 12));
        fat32.AddFolder("/DCIM/Old shots");
        fat32.AddFile("/DCIM/Old shots/first try.jpg", Bytes(1500, 13));
        fat32.AddFolder("/文档");
        fat32.AddFile("/文档/说明文件.txt", Bytes(800, 14));
        fat32.AddFolder("/Old backup");
        fat32.AddFile("/Old backup/data file.bin", Bytes(4000, 15));
        fat32.AddFolder("/Music");
        fat32.AddFile("/Music/song.mp3", Bytes(6000, 16));
        fat32.AddFile("/to do list.txt", Bytes(90, 17));
        fat32.Delete("/DCIM/Old shots");
        fat32.Delete("/文档/说明文件.txt");
        fat32.Delete("/Old backup");
        fat32.Delete("/to do list.txt");
        fat32.Flush();
        d.fat32 = fat32.Manifest();

        tb::FatFormat f16;
        f16.kind = tb::FatKind::Fat16;
        f16.sectors = kFat16Sectors;
        f16.sectorsPerCluster = 1;
        f16.label = "SMALL";
        tb::FatVolume fat16(image, kFat16Start, f16);
        fat16.AddFolder("/Letters");
        fat16.AddFile("/Letters/dear john.txt", Bytes(700, 18));
        fat16.AddFolder("/Drafts old");
        fat16.AddFile("/Drafts old/draft one.txt", Bytes(300, 19));
        fat16.Delete("/Letters/dear john.txt");
        fat16.Delete("/Drafts old");
        fat16.Flush();
        d.fat16 = fat16.Manifest();
        return d;
    }();
    return disk;
}

// What the quick NTFS scan shows below `folder` ("" for the volume): the
// folders that lead to a deleted file, the deleted files right under the
// volume, and the lost files of the volume.
Names NtfsShown(const std::vector<tb::NtfsManifestEntry>& manifest, const std::string& folder) {
    Names shown;
    const std::string prefix = folder.empty() ? "" : folder + "\\";
    for (const auto& e : manifest) {
        if (!StartsWith(e.path, prefix) || e.path.find('\\', prefix.size()) != std::string::npos) continue;
        if (StartsWith(e.path, "?")) continue;
        if (e.folder) {
            const bool leadsToDeleted = std::any_of(manifest.begin(), manifest.end(), [&](const auto& f) {
                return !f.folder && f.deleted && StartsWith(f.path, e.path + "\\");
            });
            if (leadsToDeleted) shown.insert(e.name);
        } else if (folder.empty() && e.deleted) {
            shown.insert(e.name);
        }
    }
    if (folder.empty()) shown.insert("Lost Files");
    return shown;
}

// What the quick FAT scans show below `folder` ("" for the volume): every
// folder, live or deleted.
Names FatShown(const std::vector<tb::FatManifestEntry>& manifest, const std::string& folder) {
    Names shown;
    const std::string prefix = folder + "/";
    for (const auto& e : manifest)
        if (e.folder && StartsWith(e.path, prefix) && e.path.find('/', prefix.size()) == std::string::npos)
            shown.insert(e.name);
    return shown;
}

Names AsSet(const std::vector<std::string>& texts) { return Names(texts.begin(), texts.end()); }

class QuickScanWindow : public ::testing::Test {
protected:
    void SetUp() override {
        appt::ProvideRuntimeFiles();
        ASSERT_TRUE(AfxInitRichEdit());
        const Disk& disk = TheDisk();
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile()
                                                        .Disk(0, "disk.img", true)
                                                        .Volume('N', 0, kNtfsStart, "label=DATA")
                                                        .Volume('F', 0, kFat32Start)
                                                        .Volume('G', 0, kFat16Start, "fs=fat")
                                                        .Text(),
                                                    disk.folder));

        // The start-up disk scan, as the application runs it behind the splash.
        g_bDiskScanDone = false;
        g_Partition.AllocateTables();
        ASSERT_EQ(1, g_Partition.StartDiskScan());
        ASSERT_TRUE(g_hDiskScanThread && tst::WaitForWorkerEnd(g_hDiskScanThread));
        ASSERT_TRUE(g_bDiskScanDone.load());
        g_hDiskScanThread.reset();
    }
    void TearDown() override { plm::DiskMap::Uninstall(); }

    // Clicks "快速扫描" and, when the picker shows, chooses `letter` (or
    // cancels it for 0) after running `whenPicked`. Returns when the command
    // has ended.
    static void QuickScan(CTavrelDlg& dlg, char letter, const std::function<void()>& whenPicked = {}) {
        appt::QuickScan(dlg, letter, whenPicked);
    }

    static HWND Tree(CTavrelDlg& dlg) { return dlg.GetDlgItem(IDC_FOLDER_TREE)->m_hWnd; }
    static HTREEITEM Root(CTavrelDlg& dlg) { return TreeView_GetRoot(Tree(dlg)); }

    // The state every finished quick scan leaves.
    static void ExpectScanEnded(CTavrelDlg& dlg) {
        EXPECT_FALSE(g_bWorkerRunning.load());
        EXPECT_EQ(kModeQuickScan, g_strScanMode);
        EXPECT_EQ(kModeQuickScan, dlg.m_strModeName);
        EXPECT_EQ("要恢复的文件总大小: 0 MB", WindowDriver::Text(dlg.GetDlgItem(IDC_STATUS)->m_hWnd));
        EXPECT_EQ(0, WindowDriver::ListRowCount(dlg.GetDlgItem(IDC_FILE_LIST)->m_hWnd));
        EXPECT_FALSE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_VIEW)->m_hWnd));
        EXPECT_TRUE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_FILTER)->m_hWnd));
        EXPECT_TRUE(WindowDriver::IsVisible(Tree(dlg)));
        EXPECT_TRUE(!g_Engine.m_hWorker || !g_Engine.m_hWorker->Running());
    }
};

// NTFS: both worker phases under the progress dialog, then the folders that
// lead to deleted files; opening a folder brings its own such folders.
TEST_F(QuickScanWindow, NtfsVolumeShowsTheFoldersOfItsDeletedFiles) {
    const Disk& disk = TheDisk();
    CTavrelDlg dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        EXPECT_FALSE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDOK)->m_hWnd));
        appt::CreatedWindows created;
        QuickScan(dlg, 'N');
        EXPECT_EQ(1, created.Count(kPickerCaption));
        EXPECT_EQ(2, created.Count(kProgressCaption)) << "one progress dialog per phase";
        ExpectScanEnded(dlg);
        EXPECT_TRUE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDOK)->m_hWnd));
        EXPECT_EQ(3, g_nOperation);
        EXPECT_EQ("NTFS", g_Engine.GetScanMode());

        HWND tree = Tree(dlg);
        HTREEITEM root = Root(dlg);
        ASSERT_NE(nullptr, root);
        EXPECT_EQ(nullptr, TreeView_GetNextSibling(tree, root));
        EXPECT_EQ("n: DATA (NTFS)", WindowDriver::TreeItemText(tree, root));
        EXPECT_EQ(NtfsShown(disk.ntfs, ""), AsSet(appt::TreeChildTexts(tree, root)));
        EXPECT_EQ((Names{"Projects", "Photos", "Removed", "资料", "lost.txt", "Lost Files"}),
                  NtfsShown(disk.ntfs, ""));  // the image is what the test means it to be

        HTREEITEM projects = appt::TreeChildNamed(tree, root, "Projects");
        ASSERT_NE(nullptr, projects);
        appt::ClickTreeLabel(tree, projects);
        EXPECT_EQ(NtfsShown(disk.ntfs, "Projects"), AsSet(appt::TreeChildTexts(tree, projects)));
        EXPECT_EQ(Names{"Old"}, NtfsShown(disk.ntfs, "Projects"));
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "quick_scan_ntfs");
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

// FAT32, then FAT16 (reported in lower case as "fat"), both scanned on the
// interface thread without a progress dialog; the second scan asks before
// it drops the first one's results.
TEST_F(QuickScanWindow, FatVolumesShowTheirFoldersAndARescanAsksFirst) {
    const Disk& disk = TheDisk();
    CTavrelDlg dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        HWND tree = Tree(dlg);
        {
            appt::CreatedWindows created;
            QuickScan(dlg, 'F');
            EXPECT_EQ(0, created.Count(kProgressCaption));
        }
        ExpectScanEnded(dlg);
        EXPECT_TRUE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDOK)->m_hWnd));
        EXPECT_EQ("FAT32", g_Engine.GetScanMode());
        HTREEITEM root = Root(dlg);
        ASSERT_NE(nullptr, root);
        EXPECT_EQ("f: FATVOL (FAT32)", WindowDriver::TreeItemText(tree, root));
        EXPECT_EQ(FatShown(disk.fat32, ""), AsSet(appt::TreeChildTexts(tree, root)));
        EXPECT_EQ((Names{"DCIM", "文档", "Old backup", "Music"}), FatShown(disk.fat32, ""));
        HTREEITEM dcim = appt::TreeChildNamed(tree, root, "DCIM");
        ASSERT_NE(nullptr, dcim);
        appt::ClickTreeLabel(tree, dcim);
        EXPECT_EQ(FatShown(disk.fat32, "/DCIM"), AsSet(appt::TreeChildTexts(tree, dcim)));
        EXPECT_EQ((Names{"100CANON", "Old shots"}), FatShown(disk.fat32, "/DCIM"));

        {
            tst::BoxRecorder boxes(IDOK);
            QuickScan(dlg, 'G');
            ASSERT_EQ(1u, boxes.Boxes().size());
            EXPECT_EQ(kConfirmText, boxes.Boxes()[0].text);
            EXPECT_EQ("信息", boxes.Boxes()[0].caption);
        }
        ExpectScanEnded(dlg);
        EXPECT_EQ("FAT16", g_Engine.GetScanMode());
        root = Root(dlg);
        ASSERT_NE(nullptr, root);
        EXPECT_EQ(nullptr, TreeView_GetNextSibling(tree, root));
        EXPECT_EQ("g: SMALL (FAT16)", WindowDriver::TreeItemText(tree, root));
        EXPECT_EQ(FatShown(disk.fat16, ""), AsSet(appt::TreeChildTexts(tree, root)));
        EXPECT_EQ((Names{"Letters", "Drafts old"}), FatShown(disk.fat16, ""));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

// Keeping the results in the confirmation changes nothing; going on and then
// cancelling the picker leaves the old results released and nothing shown.
TEST_F(QuickScanWindow, ConfirmationAndPickerCancels) {
    CTavrelDlg dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        HWND tree = Tree(dlg);
        QuickScan(dlg, 'F');
        const std::vector<std::string> before = appt::TreeChildTexts(tree, Root(dlg));
        ASSERT_FALSE(before.empty());
        FatTreeNode* results = g_Engine.m_pFatHolder->pFirstChild;

        {
            tst::BoxRecorder boxes(IDCANCEL);
            appt::CreatedWindows created;
            WindowDriver::ClickButton(dlg.GetDlgItem(IDC_QUICK_SCAN)->m_hWnd);
            WindowDriver::PumpPending();
            EXPECT_EQ(1u, boxes.Boxes().size());
            EXPECT_EQ(0, created.Count(kPickerCaption));
        }
        EXPECT_EQ(before, appt::TreeChildTexts(tree, Root(dlg)));
        EXPECT_EQ(results, g_Engine.m_pFatHolder->pFirstChild);
        EXPECT_FALSE(g_bWorkerRunning.load());

        {
            tst::BoxRecorder boxes(IDOK);
            QuickScan(dlg, 0);
            EXPECT_EQ(1u, boxes.Boxes().size());
        }
        EXPECT_EQ(0u, TreeView_GetCount(tree));
        EXPECT_EQ(nullptr, g_Engine.m_pFatHolder->pFirstChild);
        EXPECT_FALSE(g_bWorkerRunning.load());
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

// Cancel in the first NTFS phase: no second phase and no tree; the command
// ends only after the reader has really stopped.
TEST_F(QuickScanWindow, NtfsFirstPhaseCancelledSkipsTheSecond) {
    CTavrelDlg dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        appt::CreatedWindows created;
        // Cancel is pressed before the dialog's first look at the worker.
        created.onCreate = [](HWND wnd, const std::string& caption) {
            if (caption == kProgressCaption) PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
        };
        QuickScan(dlg, 'N');
        EXPECT_EQ(1, created.Count(kProgressCaption));
        ExpectScanEnded(dlg);
        EXPECT_TRUE(g_bWorkerStopped.load());
        EXPECT_EQ(0u, TreeView_GetCount(Tree(dlg)));
        EXPECT_TRUE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDOK)->m_hWnd));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

// A reader thread that cannot start is reported by its starter; no progress
// dialog waits for it and the command ends with nothing running.
TEST_F(QuickScanWindow, WorkerThatCannotStartShowsNoProgressDialog) {
    CTavrelDlg dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        tst::BoxRecorder boxes(IDOK);
        appt::CreatedWindows created;
        // The old results' release has started its thread by now; the next
        // start is the reader's.
        QuickScan(dlg, 'N', [] { plm::WorkerThread::FailNextStarts(EAGAIN); });
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ(0, created.Count(kProgressCaption));
        ExpectScanEnded(dlg);
        EXPECT_EQ(0u, TreeView_GetCount(Tree(dlg)));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

} // namespace quickscant
