// Recovery from the main window, end to end: a generated MBR disk with an
// NTFS and a FAT32 volume holding deleted files is served as the system's
// disks; the window is driven as a user drives it (the quick scan, check
// boxes in the tree and the list, "恢 复", the folder browser, the progress
// dialog) and every written file is compared with what the image builder
// put on the volume. The same flow on the real DFTT #7 image brings back its
// eight deleted files byte for byte.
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

using tst::WindowDriver;

namespace {

constexpr uint64_t kNtfsStart = 2048, kNtfsSectors = 40960;
constexpr uint64_t kFatStart = kNtfsStart + kNtfsSectors, kFatSectors = 81920;
constexpr uint64_t kDiskSectors = kFatStart + kFatSectors + 2048;

const char kProgressCaption[] = "进度";
const char kDone[] = "恢复完成.";

// The files a recovery should write: path below the output root -> bytes.
using Files = std::map<std::string, rect::Bytes>;

struct Disk {
    std::string folder;
    std::vector<tb::NtfsManifestEntry> ntfs;
    std::vector<tb::FatManifestEntry> fat;
};

const Disk& TheDisk() {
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
        return d;
    }();
    return disk;
}

// A path below the output root as the writers make it: the volume node's
// name, then the folders and the file, each made a harmless component.
std::string OutputPath(const std::string& volume, const std::string& path, char separator) {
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

rect::Bytes NtfsBytes(const std::string& path) {
    for (const auto& e : TheDisk().ntfs)
        if (e.path == path) return e.data;
    ADD_FAILURE() << "no " << path << " on the NTFS volume";
    return {};
}

rect::Bytes FatBytes(const std::string& path) {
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
        plm::SetLocalTimeSource([] {
            plm::LocalTime t;
            t.year = 2015, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 4, t.millisecond = 120;
            return t;
        });
        plm::SetFolderBrowserHandler([this](void*, const std::string& title, unsigned, std::string& path) {
            browserTitle = title;
            path = chosen;
            return true;
        });
        chosen = out;
        // What a run of the program starts with; the windows of earlier
        // tests leave their selection behind.
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
    }
    void TearDown() override {
        plm::SetFolderBrowserHandler(nullptr);
        plm::SetLocalTimeSource(nullptr);
        plm::DiskMap::Uninstall();
        plm::RemovePrivateFolder();
    }

    // The generated disk as the system's disk 0, its volumes as N: and F:,
    // found by the start-up disk scan.
    void ServeGeneratedDisk() {
        const Disk& disk = TheDisk();
        Install(tb::DiskMapFile()
                    .Disk(0, "disk.img", true)
                    .Volume('N', 0, kNtfsStart, "label=DATA")
                    .Volume('F', 0, kFatStart)
                    .Text(),
                disk.folder);
        g_bDiskScanDone = false;
        g_Partition.AllocateTables();
        ASSERT_EQ(1, g_Partition.StartDiskScan());
        ASSERT_TRUE(g_hDiskScanThread && g_hDiskScanThread->Wait(~0u));
        g_hDiskScanThread.reset();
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
        EXPECT_TRUE(WindowDriver::PumpUntil([] { return !g_bWorkerRunning; }, 120000));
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

// NTFS: a folder ticked in the tree (its deleted sub-folder comes along), a
// file ticked in the list of another folder and one of the volume's own
// deleted files; nothing else is written.
TEST_F(RecoverFlow, NtfsVolumeTickedInTreeAndList) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'N');
        HTREEITEM root = TreeView_GetRoot(appt::TreeOf(dlg));
        const std::string volume = WindowDriver::TreeItemText(appt::TreeOf(dlg), root);
        EXPECT_EQ("n: DATA (NTFS)", volume);

        HTREEITEM projects = appt::ChildItem(dlg, root, "Projects");
        ASSERT_NE(nullptr, projects);
        appt::ClickTreeBox(dlg, projects);
        EXPECT_EQ(3, WindowDriver::TreeStateImage(appt::TreeOf(dlg), projects));

        appt::ClickTreeText(dlg, appt::ChildItem(dlg, root, "Photos"));
        ASSERT_EQ(2, WindowDriver::ListRowCount(appt::ListOf(dlg)));
        appt::ClickRowBox(dlg, appt::RowNamed(dlg, "b.txt"));

        appt::ClickTreeText(dlg, root);
        const int lost = appt::RowNamed(dlg, "lost.txt");
        ASSERT_GE(lost, 0);
        EXPECT_EQ("_b__", WindowDriver::ListCellText(appt::ListOf(dlg), lost, 6));
        appt::ClickRowBox(dlg, lost);
        EXPECT_EQ(4u, g_qwSelectedCount);
        EXPECT_EQ(50000u + 700 + 120 + 50, g_qwSelectedBytes);
        EXPECT_EQ("要恢复的文件大小 : 49 KB", WindowDriver::Text(dlg.GetDlgItem(IDC_STATUS)->m_hWnd));

        EXPECT_EQ(std::vector<std::string>{kDone}, Texts(Recover(dlg)));
        EXPECT_EQ("选择一个源文件子文件夹.", browserTitle);
        ExpectWritten(Root(), {
                                  {OutputPath(volume, "Projects\\Old\\v1.txt", '\\'), NtfsBytes("Projects\\Old\\v1.txt")},
                                  {OutputPath(volume, "Projects\\Old\\v2.txt", '\\'), NtfsBytes("Projects\\Old\\v2.txt")},
                                  {OutputPath(volume, "Photos\\b.txt", '\\'), NtfsBytes("Photos\\b.txt")},
                                  {OutputPath(volume, "lost.txt", '\\'), NtfsBytes("lost.txt")},
                              });
        // The selection stays for another run.
        EXPECT_EQ(4u, g_qwSelectedCount);
        dlg.EndDialog(IDCANCEL);
    });
}

// FAT32: a deleted folder ticked in the tree (read from the volume as it is
// ticked, with the folder inside it that was never opened), a file ticked in
// a live folder's list, one of two deleted files of the volume's root. The
// count and the size shown before the recovery take in every file written.
TEST_F(RecoverFlow, Fat32VolumeTickedInTreeAndList) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        HTREEITEM root = TreeView_GetRoot(appt::TreeOf(dlg));
        const std::string volume = WindowDriver::TreeItemText(appt::TreeOf(dlg), root);
        EXPECT_EQ("f: FATVOL (FAT32)", volume);

        appt::ClickTreeBox(dlg, appt::ChildItem(dlg, root, "Old backup"));
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, root, "文档"));
        ASSERT_EQ(1, WindowDriver::ListRowCount(appt::ListOf(dlg)));
        appt::ClickRowBox(dlg, appt::RowNamed(dlg, "说明文件.txt"));
        appt::ClickTreeText(dlg, root);
        ASSERT_EQ(2, WindowDriver::ListRowCount(appt::ListOf(dlg)));
        appt::ClickRowBox(dlg, appt::RowNamed(dlg, "to do list.txt"));
        EXPECT_EQ(4u, g_qwSelectedCount);
        EXPECT_EQ(4000u + 600 + 800 + 90, g_qwSelectedBytes);

        EXPECT_EQ(std::vector<std::string>{kDone}, Texts(Recover(dlg)));
        ExpectWritten(Root(), {
                                  {OutputPath(volume, "/Old backup/data file.bin", '/'), FatBytes("/Old backup/data file.bin")},
                                  {OutputPath(volume, "/Old backup/Inner/deep file.bin", '/'),
                                   FatBytes("/Old backup/Inner/deep file.bin")},
                                  {OutputPath(volume, "/文档/说明文件.txt", '/'), FatBytes("/文档/说明文件.txt")},
                                  {OutputPath(volume, "/to do list.txt", '/'), FatBytes("/to do list.txt")},
                              });
        dlg.EndDialog(IDCANCEL);
    });
}

// The DFTT #7 image made by Windows XP: the volume's five deleted files
// ticked in the list, the deleted folder and "Lost Files" in the tree; the
// eight files come back with the digests published with the image.
TEST_F(RecoverFlow, DfttNtfsUndeleteEightFilesByteExact) {
    const std::string image = tst::SystemPath(std::string(PALIMOR_BINARY_DIR) + "/realdata/7-undel-ntfs/7-ntfs-undel.dd");
    if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/realdata.sh unpacks it)";
    Install(tb::DiskMapFile().VolumeImage('X', image, "ro label=NTFS_DEL").Text(), out);
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'X');
        HTREEITEM root = TreeView_GetRoot(appt::TreeOf(dlg));
        appt::ClickTreeText(dlg, root);
        for (const char* name : {"res1.dat", "sing1.dat", "mult1.dat", "frag1.dat", "frag2.dat"}) {
            const int row = appt::RowNamed(dlg, name);
            ASSERT_GE(row, 0) << name;
            appt::ClickRowBox(dlg, row);
        }
        appt::ClickTreeBox(dlg, appt::ChildItem(dlg, root, "dir1"));
        appt::ClickTreeBox(dlg, appt::ChildItem(dlg, root, "Lost Files"));
        EXPECT_EQ(8u, g_qwSelectedCount);

        EXPECT_EQ(std::vector<std::string>{kDone}, Texts(Recover(dlg)));
        const std::map<std::string, std::string> md5 = {
            {"res1.dat", "9036637712b491904cd0bfbdbe648453"},
            {"sing1.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},
            {"mult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
            {"frag1.dat", "7a3bc5b763bef201202108f4ba128149"},
            {"frag2.dat", "0e80ab84ef0087e60dfc67b88a1cf13e"},
            {"dir1\\mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
            {"dir1\\dir2\\frag3.dat", "21121699487f3fbbdb9a4b3391b6d3e0"},
            {"Lost_Files\\$Dir0000001\\sing2.dat", "c229626f6a71b167ad7e50c4f2fccdb1"},
        };
        const auto written = rect::FilesBelow(Root());
        EXPECT_EQ(md5.size(), written.size());
        for (const auto& [path, digest] : md5)
            EXPECT_EQ(digest, tst::Md5::OfFile(Root() + "\\x__NTFS_DEL_(NTFS)\\" + path)) << path;
        dlg.EndDialog(IDCANCEL);
    });
}

// Where the files may go: never onto the scanned volume, never into an
// output folder that exists already, and nowhere when no folder can be
// made; nothing selected asks for a selection first.
TEST_F(RecoverFlow, OutputFolderRules) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        std::vector<tst::ShownBox> boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("请选择要恢复的文件.", boxes[0].text);
        EXPECT_EQ("错误!", boxes[0].caption);

        HTREEITEM root = TreeView_GetRoot(appt::TreeOf(dlg));
        appt::ClickTreeText(dlg, root);
        appt::ClickRowBox(dlg, appt::RowNamed(dlg, "old notes.txt"));
        ASSERT_EQ(300u, g_qwSelectedBytes);

        chosen = "f:\\";
        boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("不能把文件恢复到正在扫描的分区上,那样会覆盖要恢复的数据.请选择其他分区上的文件夹.", boxes[0].text);

        // A folder without a drive letter has no free space to measure.
        chosen = "\\\\server\\share";
        boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("磁盘空间不够,请重新选择一个分区.", boxes[0].text);
        EXPECT_EQ("错误.", boxes[0].caption);

        chosen = out + "\\no such folder\\below";
        boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("无法在选择的文件夹中建立恢复文件夹,请重新选择一个文件夹.", boxes[0].text);
        EXPECT_TRUE(rect::FoldersBelow(out).empty());

        // Same clock, same digits: the second run gets a folder of its own.
        chosen = out + "\\";
        EXPECT_EQ(std::vector<std::string>{kDone}, Texts(Recover(dlg)));
        EXPECT_EQ(std::vector<std::string>{kDone}, Texts(Recover(dlg)));
        const std::string notes = OutputPath("f: FATVOL (FAT32)", "/old notes.txt", '/');
        ExpectWritten(Root(), {{notes, FatBytes("/old notes.txt")}});
        ExpectWritten(Root("_2"), {{notes, FatBytes("/old notes.txt")}});
        EXPECT_FALSE(g_bWorkerRunning.load());
        dlg.EndDialog(IDCANCEL);
    });
}

// "恢复完成." only for a whole run: a cancelled run and a run with a file
// that could not be written say so.
TEST_F(RecoverFlow, OnlyAWholeRunReportsCompletion) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        appt::ClickTreeText(dlg, TreeView_GetRoot(appt::TreeOf(dlg)));
        appt::ClickRowBox(dlg, appt::RowNamed(dlg, "old notes.txt"));
        appt::ClickRowBox(dlg, appt::RowNamed(dlg, "to do list.txt"));

        {
            // The writer waits at its first check for the cancel, so that
            // it cannot finish first.
            auto waiting = std::make_shared<std::atomic<bool>>(true);
            SetWriterCheckHook([waiting] {
                while (waiting->load() && !g_bCancelRequest) Sleep(1);
                waiting->store(false);
            });
            appt::CreatedWindows created;
            created.onCreate = [](HWND wnd, const std::string& caption) {
                if (caption == kProgressCaption) PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
            };
            std::vector<tst::ShownBox> boxes = Recover(dlg);
            SetWriterCheckHook(nullptr);
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ("恢复已取消.已经恢复的文件保留在目标文件夹中.", boxes[0].text);
            EXPECT_EQ(1, created.Count(kProgressCaption));
            EXPECT_TRUE(rect::FilesBelow(Root()).empty());
        }

        // A damaged entry: its first cluster lies beyond the volume's end.
        FatTreeNode* notes = nullptr;
        for (FatTreeNode* n = g_Engine.m_pFatHolder->pFirstChild->pFirstChild; n; n = n->pNextSibling)
            if (std::string(n->szName) == "old notes.txt") notes = n;
        ASSERT_NE(nullptr, notes);
        notes->qwFirstCluster = 0x0FFFFFF0;
        std::vector<tst::ShownBox> boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("恢复结束,有1个文件没有能完整恢复.", boxes[0].text);
        EXPECT_EQ("错误!", boxes[0].caption);
        dlg.EndDialog(IDCANCEL);
    });
}

// A click on a row's text shows the file: small files as text, pictures
// in the picture pane, larger files not at all; the copy lives in the program's own folder and goes with
// the next preview. A key in the list previews the row it moves to.
TEST_F(RecoverFlow, PreviewOfListedFiles) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, TreeView_GetRoot(appt::TreeOf(dlg)), "My notes"));
        HWND list = appt::ListOf(dlg), text = dlg.GetDlgItem(IDC_TEXT_PREVIEW)->m_hWnd;
        auto clickText = [&](int row) {
            ASSERT_GE(row, 0);
            RECT rc{};
            ASSERT_TRUE(ListView_GetSubItemRect(list, row, 1, LVIR_BOUNDS, &rc));
            WindowDriver::ClickAt(list, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
            WindowDriver::PumpPending();
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_bCheckClickPending; }));
        };

        clickText(appt::RowNamed(dlg, "read me.txt"));
        EXPECT_EQ("hello preview", WindowDriver::Text(text));
        EXPECT_TRUE(WindowDriver::IsVisible(text));
        EXPECT_FALSE(WindowDriver::IsVisible(dlg.GetDlgItem(IDC_PICTURE_PREVIEW)->m_hWnd));
        EXPECT_FALSE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_VIEW)->m_hWnd));
        const std::string copy = dlg.m_strPreviewFile;
        EXPECT_EQ(plm::PrivateFolder(), copy.substr(0, copy.find_last_of('\\') + 1));
        EXPECT_EQ(rect::Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'p', 'r', 'e', 'v', 'i', 'e', 'w'}), rect::ReadAll(copy));
        EXPECT_EQ(0u, g_qwSelectedCount) << "a click on the text ticks nothing";

        clickText(appt::RowNamed(dlg, "big log.txt"));
        EXPECT_EQ("文件超过了预览限制.", WindowDriver::Text(text));
        EXPECT_EQ(-1, rect::SizeOf(copy)) << "the earlier copy is gone";

        ListView_SetItemState(list, appt::RowNamed(dlg, "big log.txt"), LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(list, appt::RowNamed(dlg, "big log.txt"));
        SetFocus(list);
        WindowDriver::PressKey(list, appt::RowNamed(dlg, "big log.txt") == 0 ? VK_DOWN : VK_UP);
        WindowDriver::PumpPending();
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_bPreviewOnKey; }));
        EXPECT_EQ(appt::RowNamed(dlg, "read me.txt"), dlg.m_nSelectedRow);
        EXPECT_EQ("hello preview", WindowDriver::Text(text));

        // Pictures (the extension "BMP" counts as "bmp"): scaled in the
        // pane, at full size with "查看"; one that does not decode is named so.
        tst::GdiplusSession gdiplus;
        HWND picture = dlg.GetDlgItem(IDC_PICTURE_PREVIEW)->m_hWnd, view = dlg.GetDlgItem(IDC_VIEW)->m_hWnd;
        clickText(appt::RowNamed(dlg, "broken pic.png"));
        EXPECT_EQ("图形文件已被损坏.", WindowDriver::Text(text));
        EXPECT_FALSE(WindowDriver::IsEnabled(view));
        clickText(appt::RowNamed(dlg, "holiday pic.bmp"));
        EXPECT_EQ(1, dlg.m_bPictureShown);
        EXPECT_TRUE(WindowDriver::IsVisible(picture));
        EXPECT_FALSE(WindowDriver::IsVisible(text));
        ASSERT_TRUE(WindowDriver::IsEnabled(view));
        EXPECT_EQ(dlg.m_strPreviewFile, dlg.m_stPicture.GetImagePath().GetString());
        EXPECT_EQ(dlg.m_layout.preview.Width(), dlg.m_stPicture.GetBoxWidth());
        bool shown = false;
        appt::WhenWindowShows("预览", [&shown](HWND big) {
            shown = true;
            PostMessageA(big, WM_CLOSE, 0, 0);
        });
        WindowDriver::ClickButton(view);
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return shown; }));
        WindowDriver::PumpPending();
        dlg.EndDialog(IDCANCEL);
    });
}

// The disk-addressed scans: a volume that lies on the scanned partition (or,
// for a disk scan, anywhere on the disk) is the scanned device.
TEST_F(RecoverFlow, ScannedDeviceOfDiskAddressedScans) {
    ServeGeneratedDisk();
    const std::string savedMode = g_strScanMode;
    g_Engine.ClearTarget();
    g_Engine.SetTarget("\\\\.\\PHYSICALDRIVE0", "", kFatStart * 512, 0);
    g_strScanMode = kModeLostPartition;
    EXPECT_TRUE(CTavrelDlg::IsOnScannedDevice("F:\\out"));
    EXPECT_FALSE(CTavrelDlg::IsOnScannedDevice("N:\\out"));
    EXPECT_FALSE(CTavrelDlg::IsOnScannedDevice(out));
    g_strScanMode = kModeDeepDisk;
    EXPECT_TRUE(CTavrelDlg::IsOnScannedDevice("N:\\out"));
    g_Engine.SetTarget("\\\\.\\PHYSICALDRIVE1", "", 0, 0);
    EXPECT_FALSE(CTavrelDlg::IsOnScannedDevice("N:\\out"));
    g_Engine.ClearTarget();
    g_strScanMode = savedMode;
}

TEST(RecoverNames, OutputRootAndSizeTexts) {
    EXPECT_EQ("RecoveredFiles(201537954120)", CTavrelDlg::OutputRootName(2015, 3, 7, 9, 5, 4, 120));
    // 11 January and 1 November give the same digits.
    EXPECT_EQ(CTavrelDlg::OutputRootName(2020, 1, 11, 1, 0, 0, 0), CTavrelDlg::OutputRootName(2020, 11, 1, 1, 0, 0, 0));

    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bite"},
        {1023, "1023 bite"},
        {1024, "1 KB"},
        {1048575, "1023 KB"},
        {3500000, "3 MB"},
        {1ull << 40, "1024 GB"},
        {(1ull << 40) + 1, "1 TB"},
        {3ull << 50, "3 EB"},
        {1ull << 60, ""},
        {~0ull, "-1 bite"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.text), CTavrelDlg::FormatSizeText(c.bytes).GetString()) << c.bytes;
}

} // namespace
