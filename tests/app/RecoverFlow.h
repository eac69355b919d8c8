// The recovery flow's disk and fixture: a generated MBR disk with an NTFS and
// a FAT32 volume holding deleted files, served as the system's disks, and the
// main window driven as a user drives it (the quick scan, rows clicked, "恢 复",
// the folder browser). Shared by the recovery and the preview tests.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "disk/MyPartition.h"
#include "engine/OutputPaths.h"
#include "engine/RecoveryEngine.h"
#include "engine/RecoveryWriters.h"
#include "platform/Clock.h"
#include "platform/DiskMap.h"
#include "platform/FolderBrowserSeam.h"
#include "platform/PrivateFolder.h"
#include "platform/WorkerThread.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/app/ScanDriver.h"
#include "tests/app/CheckBoxClicks.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/controls/PictureFiles.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/Md5.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorkerEnd.h"

using tst::WindowDriver;

namespace recoverflow {

constexpr uint64_t kNtfsStart = 2048, kNtfsSectors = 40960;
constexpr uint64_t kFatStart = kNtfsStart + kNtfsSectors, kFatSectors = 81920;
constexpr uint64_t kDiskSectors = kFatStart + kFatSectors + 2048;

constexpr uint64_t kHugeFileBytes = uint64_t(1) << 50;

const char kProgressCaption[] = "进度";
const char kDone[] = "恢复完成.";

// The files a recovery should write: path below the output root -> bytes.
using Files = std::map<std::string, rect::Bytes>;

struct Disk {
    std::string folder;
    std::vector<tb::NtfsManifestEntry> ntfs;
    std::vector<tb::FatManifestEntry> fat;
    uint64_t readMeSector = 0;      // the disk sector of "read me.txt"'s data
    uint64_t holidayPicSector = 0;  // and the first of "holiday pic.bmp"'s
};

inline const Disk& TheDisk() {
    static const Disk disk = [] {
        Disk d;
        d.folder = tst::ScratchFolder("recover-flow-disk");
        tb::SparseImage image(d.folder + "\\disk.img", kDiskSectors * 512);
        tb::MbrDisk().Primary(0, 0x07, kNtfsStart, kNtfsSectors, true).Primary(1, 0x0C, kFatStart, kFatSectors).Write(image);

        tb::NtfsOptions options;
        options.totalSectors = kNtfsSectors;
        tb::NtfsVolume ntfs(options);
        tb::NtfsEntryOptions gone;
        gone.deleted = true;
        tb::NtfsEntryOptions goneInPieces = gone;
        goneInPieces.layout = tb::NtfsLayout::Fragmented;
        const uint64_t root = tb::NtfsVolume::kRoot;
        const uint64_t projects = ntfs.AddFolder(root, "Projects");
        ntfs.AddFile(projects, "plan.txt", rect::Pattern(300, 1));
        const uint64_t old = ntfs.AddFolder(projects, "Old", gone);
        ntfs.AddFile(old, "v1.txt", rect::Pattern(50000, 2), goneInPieces);
        ntfs.AddFile(old, "v2.txt", rect::Pattern(700, 3), gone);
        const uint64_t photos = ntfs.AddFolder(root, "Photos");
        ntfs.AddFile(photos, "a.jpg", rect::Pattern(9000, 4), gone);
        ntfs.AddFile(photos, "b.txt", rect::Pattern(120, 5), gone);
        ntfs.AddFile(root, "lost.txt", rect::Pattern(50, 6), gone);
        ntfs.AddFile(root, "kept.txt", rect::Pattern(60, 7));
        const uint64_t blank = ntfs.AddFolder(root, "Blank");
        ntfs.AddFile(blank, "zero.txt", {}, gone);
        // A petabyte of which a few clusters are on the volume.
        tb::NtfsEntryOptions huge = gone;
        huge.layout = tb::NtfsLayout::Sparse;
        huge.declaredSize = kHugeFileBytes;
        ntfs.AddFile(ntfs.AddFolder(root, "Huge"), "huge.vhd", rect::Pattern(40000, 15), huge);
        ntfs.Write(image, kNtfsStart);
        d.ntfs = ntfs.Manifest();

        tb::FatFormat f;
        f.kind = tb::FatKind::Fat32;
        f.sectors = kFatSectors;
        f.sectorsPerCluster = 1;
        f.label = "FATVOL";
        tb::FatVolume fat(image, kFatStart, f);
        fat.AddFolder("/Old backup");
        fat.AddFile("/Old backup/data file.bin", rect::Pattern(4000, 8));
        fat.AddFolder("/Old backup/Inner");
        fat.AddFile("/Old backup/Inner/deep file.bin", rect::Pattern(600, 14));
        fat.AddFolder("/文档");
        fat.AddFile("/文档/说明文件.txt", rect::Pattern(800, 9));
        fat.AddFile("/文档/keep.txt", rect::Pattern(30, 10));
        fat.AddFile("/to do list.txt", rect::Pattern(90, 11));
        fat.AddFile("/old notes.txt", rect::Pattern(300, 12));
        fat.AddFolder("/My notes");
        const std::string text = "hello preview";
        fat.AddFile("/My notes/read me.txt", rect::Bytes(text.begin(), text.end()));
        fat.AddFile("/My notes/big log.txt", rect::Bytes(15360, 'x'));
        fat.AddFile("/My notes/holiday pic.bmp", tst::BmpBytes(40, 30, tst::Quadrants(40, 30)));
        fat.AddFile("/My notes/broken pic.png", rect::Pattern(700, 13));
        fat.AddFolder("/Blank");
        fat.AddFile("/Blank/empty note.txt", {});
        fat.Delete("/Blank/empty note.txt");
        fat.Delete("/My notes/holiday pic.bmp");
        fat.Delete("/My notes/broken pic.png");
        fat.Delete("/My notes/read me.txt");
        fat.Delete("/My notes/big log.txt");
        fat.Delete("/Old backup");
        fat.Delete("/文档/说明文件.txt");
        fat.Delete("/to do list.txt");
        fat.Delete("/old notes.txt");
        fat.Flush();
        d.fat = fat.Manifest();
        d.readMeSector = kFatStart + fat.ClusterOffset(fat.Find("/My notes/read me.txt").firstCluster) / 512;
        d.holidayPicSector = kFatStart + fat.ClusterOffset(fat.Find("/My notes/holiday pic.bmp").firstCluster) / 512;
        return d;
    }();
    return disk;
}

// A path below the output root as the writers make it: the volume node's
// name, then the folders and the file, each made a harmless component.
inline std::string OutputPath(const std::string& volume, const std::string& path, char separator) {
    std::string out = MakeSafeComponent(volume);
    size_t at = 0;
    while (at <= path.size()) {
        size_t next = path.find(separator, at);
        if (next == std::string::npos) next = path.size();
        if (next > at) out += "\\" + MakeSafeComponent(path.substr(at, next - at));
        at = next + 1;
    }
    return out;
}

inline rect::Bytes NtfsBytes(const std::string& path) {
    for (const auto& e : TheDisk().ntfs)
        if (e.path == path) return e.data;
    ADD_FAILURE() << "no " << path << " on the NTFS volume";
    return {};
}

inline rect::Bytes FatBytes(const std::string& path) {
    for (const auto& e : TheDisk().fat)
        if (e.path == path) return e.bytes;
    ADD_FAILURE() << "no " << path << " on the FAT32 volume";
    return {};
}

class RecoverFlow : public ::testing::Test {
protected:
    void SetUp() override {
        appt::ProvideRuntimeFiles();
        ASSERT_TRUE(AfxInitRichEdit());
        out = tst::ScratchFolder(std::string("recover-flow-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        chosen = out;
        appt::StartRecoveryRun(&chosen, &browserTitle);
    }
    void TearDown() override {
        appt::EndRecoveryRun();
    }

    // The generated disk as the system's disk 0, its volumes as N: and F:,
    // found by the start-up disk scan.
    void ServeGeneratedDisk(const std::string& faults = "") {
        const Disk& disk = TheDisk();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true).Volume('N', 0, kNtfsStart, "label=DATA").Volume('F', 0, kFatStart);
        if (!faults.empty()) map.Fault(0, faults);
        Install(map.Text(), disk.folder);
        g_bDiskScanDone = false;
        g_Partition.AllocateTables();
        ASSERT_EQ(1, g_Partition.StartDiskScan());
        ASSERT_TRUE(g_hDiskScanThread && tst::WaitForWorkerEnd(g_hDiskScanThread));
        g_hDiskScanThread.reset();
    }

    // A click on the text of a list row (a preview, never its check box).
    static void ClickRowText(CTavrelDlg& dlg, int row) {
        ASSERT_GE(row, 0);
        HWND list = appt::ListOf(dlg);
        RECT rc{};
        ASSERT_TRUE(ListView_GetSubItemRect(list, row, 1, LVIR_BOUNDS, &rc));
        WindowDriver::ClickAt(list, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
        WindowDriver::PumpPending();
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_bCheckClickPending; }));
    }

    static void Install(const std::string& text, const std::string& folder) {
        tst::InstallDiskMap(text, folder);
    }

    // "快速扫描" on `letter`, through the volume picker (and the progress
    // dialogs of an NTFS volume); a rescan's question is answered with OK.
    static void QuickScan(CTavrelDlg& dlg, char letter) {
        tst::BoxRecorder rescan(IDOK);
        appt::QuickScan(dlg, letter);
        ASSERT_TRUE(TreeView_GetRoot(appt::TreeOf(dlg)) != nullptr) << "the scan found nothing";
    }

    // "恢 复"; returns the message boxes the command showed.
    static std::vector<tst::ShownBox> Recover(CTavrelDlg& dlg) {
        tst::BoxRecorder boxes(IDOK);
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpPending();
        EXPECT_TRUE(WindowDriver::PumpUntil([] { return !g_bWorkerRunning; }));
        WindowDriver::PumpPending();
        return boxes.Boxes();
    }

    static std::vector<std::string> Texts(const std::vector<tst::ShownBox>& boxes) {
        std::vector<std::string> texts;
        for (const auto& b : boxes) texts.push_back(b.text);
        return texts;
    }

    // The output root that the fixed clock gives.
    std::string Root(const std::string& suffix = "") const { return out + "\\RecoveredFiles(201537954120)" + suffix; }

    // Every file below `root` has exactly the expected bytes, and no other file is there.
    static void ExpectWritten(const std::string& root, const Files& expected) {
        const auto written = rect::FilesBelow(root);
        std::vector<std::string> names, wanted;
        for (const auto& [path, size] : written) names.push_back(path);
        for (const auto& [path, bytes] : expected) wanted.push_back(path);
        EXPECT_EQ(wanted, names);
        for (const auto& [path, bytes] : expected)
            EXPECT_TRUE(rect::ReadAll(root + "\\" + path) == bytes) << path << " differs from the volume's file";
    }

    std::string out;
    std::string chosen;
    std::string browserTitle;
};

} // namespace recoverflow
