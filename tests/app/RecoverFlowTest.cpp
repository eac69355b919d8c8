// Recovery from the main window, end to end: a generated MBR disk with an
// NTFS and a FAT32 volume holding deleted files is served as the system's
// disks; the window is driven as a user drives it (the quick scan, check
// boxes in the tree and the list, "恢 复", the folder browser, the progress
// dialog) and every written file is compared with what the image builder
// put on the volume. The same flow on the real DFTT #7 image brings back its
// eight deleted files byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/WorkStack.h"
#include "tests/app/RecoverFlow.h"
#include "tests/support/HangLimit.h"
#include "tests/support/WorkerEnd.h"

namespace recoverflow {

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
    const std::string image = tst::SystemPath(tst::BinaryDir() + "/realdata/7-undel-ntfs/7-ntfs-undel.dd");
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

// Empty files are files: ticking only 0-byte files selects something, and
// the recovery writes them (empty) instead of asking for a selection.
TEST_F(RecoverFlow, OnlyEmptyFilesTicked) {
    ServeGeneratedDisk();
    const struct {
        char letter;
        const char* name;
        std::string path;
    } cases[] = {
        {'N', "zero.txt", "Blank\\zero.txt"},
        {'F', "empty note.txt", "/Blank/empty note.txt"},
    };
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            chosen = out + "\\" + c.letter;
            ASSERT_TRUE(CreateDirectoryA(chosen.c_str(), nullptr));
            QuickScan(dlg, c.letter);  // a second scan clears the first one's selection
            HTREEITEM root = TreeView_GetRoot(appt::TreeOf(dlg));
            const std::string volume = WindowDriver::TreeItemText(appt::TreeOf(dlg), root);
            appt::ClickTreeText(dlg, appt::ChildItem(dlg, root, "Blank"));
            const int row = appt::RowNamed(dlg, c.name);
            ASSERT_GE(row, 0);
            EXPECT_EQ("0", WindowDriver::ListCellText(appt::ListOf(dlg), row, 1));
            appt::ClickRowBox(dlg, row);
            EXPECT_EQ(1u, g_qwSelectedCount);
            EXPECT_EQ(0u, g_qwSelectedBytes);

            EXPECT_EQ(std::vector<std::string>{kDone}, Texts(Recover(dlg)));
            const char separator = c.letter == 'N' ? '\\' : '/';
            ExpectWritten(chosen + "\\RecoveredFiles(201537954120)",
                          {{OutputPath(volume, c.path, separator), rect::Bytes{}}});
        }
        dlg.EndDialog(IDCANCEL);
    });
}

// The free-space check counts what the writer puts on the output: on one
// that stores holes, a sparse file takes only its bytes outside the holes.
// The emulator's drives store none, so a petabyte stays too big there.
TEST_F(RecoverFlow, FreeSpaceCountsWhatIsWritten) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'N');
        HTREEITEM root = TreeView_GetRoot(appt::TreeOf(dlg));
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, root, "Huge"));
        appt::ClickRowBox(dlg, appt::RowNamed(dlg, "huge.vhd"));
        ASSERT_EQ(kHugeFileBytes, g_qwSelectedBytes);

        uint64_t outsideHoles = 0;
        for (const auto& e : TheDisk().ntfs)
            if (e.path == "Huge\\huge.vhd")
                for (const tb::NtfsRun& r : e.runs)
                    if (!r.sparse) outsideHoles += r.length * 4096;
        ASSERT_GT(outsideHoles, 0u);
        ASSERT_LT(outsideHoles, 40000u);
        EXPECT_EQ(outsideHoles, CTavrelDlg::BytesToWrite(true));
        EXPECT_EQ(kHugeFileBytes, CTavrelDlg::BytesToWrite(false));

        const std::vector<tst::ShownBox> boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("磁盘空间不够,请重新选择一个分区.", boxes[0].text);
        // The size line keeps the declared size.
        EXPECT_EQ(kHugeFileBytes, g_qwSelectedBytes);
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

        // The scanned volume in every form a folder path may name it.
        for (const char* onScanned : {"f:\\", "\\\\?\\F:\\out", "\\\\.\\f:\\"}) {
            chosen = onScanned;
            boxes = Recover(dlg);
            ASSERT_EQ(1u, boxes.size()) << onScanned;
            EXPECT_EQ("不能把文件恢复到正在扫描的分区上,那样会覆盖要恢复的数据.请选择其他分区上的文件夹.", boxes[0].text)
                << onScanned;
        }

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
        // Another drive behind the \\?\ prefix: its free space is measured.
        ASSERT_EQ(':', out[1]);
        chosen = "\\\\?\\" + out;
        EXPECT_EQ(std::vector<std::string>{kDone}, Texts(Recover(dlg)));
        ExpectWritten(Root("_3"), {{notes, FatBytes("/old notes.txt")}});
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
                if (!waiting->load()) return;
                EXPECT_TRUE(tst::SleepUntil([] { return g_bCancelRequest.load(); }));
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
        const std::string volume = "f: FATVOL (FAT32)";
        std::vector<tst::ShownBox> boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("恢复结束,有1个文件没有能完整恢复.\n" + OutputPath(volume, "/old notes.txt", '/'), boxes[0].text);
        EXPECT_EQ("错误!", boxes[0].caption);

        // Every file of the volume ticked, all but the empty one damaged:
        // the first five are named, the other four counted.
        appt::ClickTreeBox(dlg, TreeView_GetRoot(appt::TreeOf(dlg)));
        std::set<std::string> damaged;
        WalkBelow(g_Engine.m_pFatHolder, [&](FatTreeNode* n) {
            if (n->nAttribute != kAttrFile || !n->bChecked || n->qwSize == 0) return;
            n->qwFirstCluster = 0x0FFFFFF0;
            for (const auto& e : TheDisk().fat)
                if (e.path.size() >= std::strlen(n->szName) &&
                    e.path.compare(e.path.size() - std::strlen(n->szName), std::string::npos, n->szName) == 0)
                    damaged.insert(OutputPath(volume, e.path, '/'));
        });
        ASSERT_EQ(9u, damaged.size());
        boxes = Recover(dlg);
        ASSERT_EQ(1u, boxes.size());
        std::vector<std::string> lines;
        for (size_t at = 0; at <= boxes[0].text.size();) {
            const size_t end = std::min(boxes[0].text.find('\n', at), boxes[0].text.size());
            lines.push_back(boxes[0].text.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(7u, lines.size()) << boxes[0].text;
        EXPECT_EQ("恢复结束,有9个文件没有能完整恢复.", lines[0]);
        for (size_t i = 1; i <= 5; ++i) EXPECT_EQ(1u, damaged.erase(lines[i])) << lines[i];
        EXPECT_EQ("以及另外4个文件.", lines[6]);
        dlg.EndDialog(IDCANCEL);
    });
}

// A FAT32 disk of many small deleted files (as a photo folder holds them),
// one of them on an unreadable sector, and a big one further on.
struct ManyFilesDisk {
    std::string folder;
    std::string mapText;
    std::vector<std::string> names;  // in the order the writer takes them
    std::map<std::string, rect::Bytes> bytes;
};

constexpr uint64_t kManyStart = 2048, kManySectors = 16384;
constexpr size_t kBigFileBytes = 1000000;  // three pieces of the writer's 409,600-byte buffer

inline const ManyFilesDisk& TheManyFilesDisk() {
    static const ManyFilesDisk disk = [] {
        ManyFilesDisk d;
        d.folder = tst::ScratchFolder("recover-flow-many");
        tb::SparseImage image(d.folder + "\\disk.img", (kManyStart + kManySectors) * 512);
        tb::MbrDisk().Primary(0, 0x0C, kManyStart, kManySectors).Write(image);
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat32;
        f.sectors = kManySectors;
        f.sectorsPerCluster = 8;
        f.label = "PHOTOS";
        tb::FatVolume fat(image, kManyStart, f);
        fat.AddFolder("/Photos");
        for (int i = 1; i <= 24; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo %04d.jpg", i);
            d.names.push_back(name);
            if (i == 12) d.names.push_back("holiday movie.mov");
        }
        uint32_t seed = 100;
        for (const std::string& name : d.names) {
            d.bytes[name] = rect::Pattern(name == "holiday movie.mov" ? kBigFileBytes : 2410 + seed % 70, seed);
            fat.AddFile("/Photos/" + name, d.bytes[name]);
            ++seed;
        }
        for (const std::string& name : d.names) fat.Delete("/Photos/" + name);
        fat.Flush();
        const uint64_t bad = kManyStart + fat.ClusterOffset(fat.Find("/Photos/photo 0003.jpg").firstCluster) / 512;
        d.mapText = tb::DiskMapFile()
                        .Disk(0, "disk.img", true)
                        .Volume('P', 0, kManyStart)
                        .Fault(0, "bad=" + std::to_string(bad + 1) + "-" + std::to_string(bad + 1))
                        .Text();
        return d;
    }();
    return disk;
}

// Cancel while a file is being written: the message says that the recovery
// was cancelled, then names the file the cancel cut and every file found not
// whole before it (here the one on a bad sector), as the closing message of
// a run with incomplete files names them. The cut file keeps what was
// written of it. A cancel that comes while a small file is taken up lets that
// file be written whole first: no created file is left empty.
TEST_F(RecoverFlow, CancelNamesTheFileInHandAndThoseNotWholeBeforeIt) {
    const ManyFilesDisk& disk = TheManyFilesDisk();
    Install(disk.mapText, disk.folder);
    g_bDiskScanDone = false;
    g_Partition.AllocateTables();
    ASSERT_EQ(1, g_Partition.StartDiskScan());
    ASSERT_TRUE(g_hDiskScanThread && tst::WaitForWorkerEnd(g_hDiskScanThread));
    g_hDiskScanThread.reset();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'P');
        HTREEITEM volumeItem = TreeView_GetRoot(appt::TreeOf(dlg));
        const std::string volume = WindowDriver::TreeItemText(appt::TreeOf(dlg), volumeItem);
        appt::ClickTreeBox(dlg, appt::ChildItem(dlg, volumeItem, "Photos"));
        ASSERT_EQ(disk.names.size(), g_qwSelectedCount);
        auto path = [&](const std::string& name) { return OutputPath(volume, "/Photos/" + name, '/'); };
        const std::string cut = "holiday movie.mov", damaged = "photo 0003.jpg";

        // The user presses Cancel at a check the writer makes while the
        // status names `inHand`, the `at`-th such check. The writer starts
        // before the progress window is made: the press waits for the window,
        // and the writer for the press to be taken.
        auto cancelAt = [&](const std::string& inHand, int at) {
            auto progress = std::make_shared<std::atomic<HWND>>(nullptr);
            auto checks = std::make_shared<int>(0);
            SetWriterCheckHook([=] {
                if (!g_szRecoverStatus.Equals("Recovering file: " + inHand) || ++*checks != at) return;
                ASSERT_TRUE(tst::SleepUntil([&] { return progress->load() != nullptr; })) << "no progress window";
                PostMessageA(progress->load(), WM_COMMAND, IDCANCEL, 0);
                EXPECT_TRUE(tst::SleepUntil([] { return g_bCancelRequest.load(); })) << "the cancel was not taken";
            });
            appt::CreatedWindows created;
            created.onCreate = [progress](HWND wnd, const std::string& caption) {
                if (caption == kProgressCaption) progress->store(wnd);
            };
            std::vector<tst::ShownBox> boxes = Recover(dlg);
            SetWriterCheckHook(nullptr);
            return boxes;
        };

        // Cancelled in the second piece of the big file.
        std::vector<tst::ShownBox> boxes = cancelAt(cut, 2);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("恢复已取消.已经恢复的文件保留在目标文件夹中.\n有2个文件没有能完整恢复.\n" + path(damaged) + "\n" +
                      path(cut),
                  boxes[0].text);
        // Every file before the cut one, the damaged one with its bad
        // sector as zeros; of the cut one its first piece; nothing after it.
        auto whole = [&](const std::string& name) {
            const rect::Bytes& b = disk.bytes.at(name);
            return name == damaged ? rect::WithHole(b, 512, 512) : b;
        };
        Files written;
        for (const std::string& name : disk.names) {
            if (name == cut) break;
            written[path(name)] = whole(name);
        }
        written[path(cut)] = rect::Bytes(disk.bytes.at(cut).begin(), disk.bytes.at(cut).begin() + 409600);
        ExpectWritten(Root(), written);

        // Cancelled as a small file is taken up, before any of its bytes.
        boxes = cancelAt("photo 0020.jpg", 1);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("恢复已取消.已经恢复的文件保留在目标文件夹中.\n有1个文件没有能完整恢复.\n" + path(damaged), boxes[0].text);
        for (const std::string& name : disk.names) {
            written[path(name)] = whole(name);
            if (name == "photo 0020.jpg") break;
        }
        ExpectWritten(Root("_2"), written);
        dlg.EndDialog(IDCANCEL);
    });
}

// A scanned volume is found in every form of a folder path that names its
// drive: plain, lower case, drive-relative, and behind the prefixes \\?\ and
// \\.\ (which name the same drive); other drives and network paths are not it.
TEST(RecoverScannedDevice, EveryFormOfTheScannedVolumesPath) {
    const std::string savedMode = g_strScanMode;
    g_Engine.ClearTarget();
    g_Engine.SetTarget("\\\\.\\F:", "", 0, 0);
    g_strScanMode = kModeQuickScan;
    const struct {
        const char* folder;
        bool scanned;
    } cases[] = {
        {"F:\\out", true},
        {"f:\\", true},
        {"F:out", true},
        {"\\\\?\\F:\\out", true},
        {"\\\\?\\f:\\", true},
        {"\\\\.\\F:\\out", true},
        {"\\\\.\\f:", true},
        {"N:\\out", false},
        {"\\\\?\\N:\\out", false},
        {"\\\\.\\N:\\out", false},
        {"\\\\?\\UNC\\server\\share", false},
        {"\\\\server\\share", false},
        {"\\\\?\\", false},
        {"\\\\?F:\\out", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scanned, CTavrelDlg::IsOnScannedDevice(c.folder)) << c.folder;
    g_Engine.ClearTarget();
    g_strScanMode = savedMode;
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
    EXPECT_TRUE(CTavrelDlg::IsOnScannedDevice("\\\\?\\F:\\out"));
    EXPECT_FALSE(CTavrelDlg::IsOnScannedDevice("N:\\out"));
    EXPECT_FALSE(CTavrelDlg::IsOnScannedDevice(out));
    g_strScanMode = kModeDeepDisk;
    EXPECT_TRUE(CTavrelDlg::IsOnScannedDevice("N:\\out"));
    g_Engine.SetTarget("\\\\.\\PHYSICALDRIVE1", "", 0, 0);
    EXPECT_FALSE(CTavrelDlg::IsOnScannedDevice("N:\\out"));
    g_Engine.ClearTarget();
    g_strScanMode = savedMode;
}

// The closing message of a run with incomplete files: the count first, as
// before, then the named files, then how many more there are.
TEST(RecoverNames, IncompleteFilesMessage) {
    const struct {
        uint64_t count;
        std::vector<std::string> named;
        const char* text;
    } cases[] = {
        {1, {"v\\a.txt"}, "恢复结束,有1个文件没有能完整恢复.\nv\\a.txt"},
        {2, {"v\\a.txt", "v\\b\\c.txt"}, "恢复结束,有2个文件没有能完整恢复.\nv\\a.txt\nv\\b\\c.txt"},
        {7, {"a", "b"}, "恢复结束,有7个文件没有能完整恢复.\na\nb\n以及另外5个文件."},
        // Names beyond the count are not shown; no names, only the count.
        {1, {"a", "b"}, "恢复结束,有1个文件没有能完整恢复.\na"},
        {3, {}, "恢复结束,有3个文件没有能完整恢复."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, CTavrelDlg::IncompleteFilesMessage(c.count, c.named)) << c.text;

    // A cancelled run: its own text first, then the files not whole the same
    // way (the one the cancel cut is named after the first five).
    const std::string cancelled = "恢复已取消.已经恢复的文件保留在目标文件夹中.";
    const struct {
        uint64_t count;
        std::vector<std::string> named;
        std::string text;
    } cancels[] = {
        {0, {}, cancelled},
        {1, {"v\\cut.mov"}, cancelled + "\n有1个文件没有能完整恢复.\nv\\cut.mov"},
        {8, {"a", "b", "c", "d", "e", "cut"},
         cancelled + "\n有8个文件没有能完整恢复.\na\nb\nc\nd\ne\ncut\n以及另外2个文件."},
    };
    for (const auto& c : cancels)
        EXPECT_EQ(c.text, CTavrelDlg::CancelledRecoveryMessage(c.count, c.named)) << c.text;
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

} // namespace recoverflow
