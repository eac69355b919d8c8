// The two deep scans from the main window, end to end. A generated MBR disk
// holds a FAT16 volume (drive G:) with one file of each of the 40 types that
// the file-type chooser offers, each followed by a gap of zeros. The window
// is driven as a user drives it ("分区深度扫描" or "硬盘深度扫描", the volume
// picker or the range chooser, the file-type chooser, the progress dialog,
// the tree, the list, the preview, "恢 复"): every file is found in its
// type's folder at its place with the length the carver's rules give, and
// recovered with exactly those bytes of the volume.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "carver/DeepFileType.h"
#include "carver/DeepScanTree.h"
#include "common/Globals.h"
#include "dialogs/DLGDeepFileType.h"
#include "dialogs/DLGRecoveryDiskRange.h"
#include "engine/FoundTreeItems.h"
#include "engine/OutputPaths.h"
#include "engine/RecoveryEngine.h"
#include "platform/Clock.h"
#include "platform/DiskMap.h"
#include "platform/FolderBrowserSeam.h"
#include "platform/PrivateFolder.h"
#include "platform/WorkerThread.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/app/CheckBoxClicks.h"
#include "tests/app/ScanDriver.h"
#include "tests/builder/CarvedFiles.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/controls/PictureFiles.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/HangLimit.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace deepscant {

constexpr uint64_t kVolumeStart = 2048, kVolumeSectors = 32768;
constexpr uint64_t kDiskSectors = kVolumeStart + kVolumeSectors + 2048;
constexpr uint64_t kRawSectors = 2048;

const char kTypesCaption[] = "请选择你要恢复的文件类型";
const char kRangeCaption[] = "Disk Range";
const char kProgressCaption[] = "进度";
const char kDone[] = "恢复完成.";
const char kUnsupported[] = "不支持的文件系统或者文件系统已经损坏,请选择'硬盘深度扫描'";
const char kPreviewLimit[] = "文件超过了预览限制.";
const char kBrokenPicture[] = "图形文件已被损坏.";
const char kRescan[] = "重新扫描会清除已经扫描到的文件,是否继续?";

// One file of the volume: what it is, the folder the carver files it in,
// where it starts in the volume and the length the carver gives it.
struct Placed {
    std::string what;
    int folder;
    uint64_t offset;
    uint64_t expected;
};

struct Disk {
    std::string folder;
    std::vector<Placed> files;
};

const Disk& TheDisk() {
    static const Disk disk = [] {
        Disk d;
        d.folder = tst::ScratchFolder("deep-scan-disk");
        std::vector<tb::CarvedSample> samples = tb::AllCarvedSamples(0);
        // The 40th type: an ASF video, which the identification files with
        // the ASF audio as wma.
        tb::AsfSpec video;
        video.video = true;
        video.dataBytes = 9000;
        tb::Bytes wmv = tb::Asf(video);
        const uint64_t wmvBytes = wmv.size();
        samples.push_back({kDeepWmv, "wmv", std::move(wmv), wmvBytes});

        tb::SparseImage image(d.folder + "\\disk.img", kDiskSectors * 512);
        tb::MbrDisk().Primary(0, 0x06, kVolumeStart, kVolumeSectors, true).Write(image);
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat16;
        f.sectors = kVolumeSectors;
        f.sectorsPerCluster = 1;
        f.label = "CARVE";
        tb::FatVolume fat(image, kVolumeStart, f);
        int n = 0;
        for (const tb::CarvedSample& s : samples) {
            char name[16];
            std::snprintf(name, sizeof name, "/F%02d.DAT", n);
            const tb::FatManifestEntry e = fat.AddFile(name, s.bytes);
            for (size_t i = 1; i < e.clusters.size(); ++i)
                EXPECT_EQ(e.clusters[i - 1] + 1, e.clusters[i]) << s.what << " is not contiguous";
            d.files.push_back({s.what, s.code == kDeepWmv ? kDeepWma : s.code, fat.ClusterOffset(e.firstCluster),
                               s.expected});
            // Zeros after the file, as far as its length runs past it and a sector more.
            const uint64_t over = s.expected > s.bytes.size() ? s.expected - s.bytes.size() : 0;
            std::snprintf(name, sizeof name, "/G%02d.DAT", n++);
            fat.AddFileOfSize(name, (over + 511) / 512 * 512 + 512);
        }
        fat.Flush();
        EXPECT_EQ(40u, d.files.size());
        // A volume without a file system the scan knows.
        tb::SparseImage raw(d.folder + "\\raw.img", kRawSectors * 512);
        return d;
    }();
    return disk;
}

class DeepScan : public ::testing::Test {
protected:
    void SetUp() override {
        appt::ProvideRuntimeFiles();
        ASSERT_TRUE(AfxInitRichEdit());
        const Disk& disk = TheDisk();
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(
            tb::DiskMapFile().Disk(0, "disk.img", true).Volume('G', 0, kVolumeStart).VolumeImage('R', "raw.img").Text(),
            disk.folder));
        ASSERT_NO_FATAL_FAILURE(appt::RunStartupDiskScan());
        out = tst::ScratchFolder(std::string("deep-scan-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        appt::StartRecoveryRun(&out);
    }
    void TearDown() override {
        appt::EndRecoveryRun();
    }

    // A click on the check box of the chooser's root: every type ticked.
    static void ClickRootBox(CTreeCtrl& tree) {
        ASSERT_TRUE(WindowDriver::ClickTreeCheckBox(tree.m_hWnd, tree.GetRootItem()));
        WindowDriver::PumpPending();
        EXPECT_EQ(kCheckChecked, GetCheckImage(tree, tree.GetRootItem()));
    }

    // Answers the file-type chooser as soon as it shows: ticks the root (all
    // 40 types) and confirms, or cancels it.
    static void ChooseAllTypes(bool& shown, bool confirm = true) {
        appt::WhenWindowShows(kTypesCaption, [&shown, confirm](HWND wnd) {
            shown = true;
            auto* types = dynamic_cast<CDLGDeepFileType*>(CWnd::FromHandlePermanent(wnd));
            if (!types) {
                ADD_FAILURE() << "the chooser is no CDLGDeepFileType";
                PostMessageA(wnd, WM_CLOSE, 0, 0);
                return;
            }
            if (confirm) ClickRootBox(types->Tree());
            WindowDriver::ClickButton(types->GetDlgItem(confirm ? IDOK : IDCANCEL)->m_hWnd);
        });
    }

    // How a test answers the file-type chooser: all types, Cancel, or not at
    // all (the command ends before it).
    enum class Types { All, Cancel, NotShown };

    // "分区深度扫描" on `letter`. Returns the command's message boxes.
    static std::vector<std::string> PartitionDeepScan(CTavrelDlg& dlg, char letter, Types types = Types::All) {
        tst::BoxRecorder boxes(IDOK);
        bool picked = false, typed = false;
        appt::PickVolume(letter, picked, [&] {
            if (types != Types::NotShown) ChooseAllTypes(typed, types == Types::All);
        });
        WindowDriver::ClickButton(dlg.GetDlgItem(IDC_PARTITION_DEEP_SCAN)->m_hWnd);
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return picked; }));
        WindowDriver::PumpPending();
        EXPECT_FALSE(g_bWorkerRunning.load());
        return Texts(boxes);
    }

    // "硬盘深度扫描" over sectors `first` to `last` of disk 0, all types.
    static std::vector<std::string> DiskDeepScan(CTavrelDlg& dlg, uint64_t first, uint64_t last,
                                                 const std::function<void()>& beforeOk = {}) {
        tst::BoxRecorder boxes(IDOK);
        bool shown = false, typed = false;
        appt::WhenWindowShows(kRangeCaption, [&](HWND wnd) {
            shown = true;
            auto* range = dynamic_cast<CDLGRecoveryDiskRange*>(CWnd::FromHandlePermanent(wnd));
            if (!range) {
                ADD_FAILURE() << "the range chooser is no CDLGRecoveryDiskRange";
                PostMessageA(wnd, WM_CLOSE, 0, 0);
                return;
            }
            EXPECT_FALSE(WindowDriver::IsVisible(range->GetDlgItem(IDC_SEARCH_FILTER)->m_hWnd))
                << "no search filter for a deep scan";
            // A region of the disk (the whole disk is the deep scan's first choice).
            WindowDriver::ClickButton(range->GetDlgItem(IDC_REGION)->m_hWnd);
            WindowDriver::PumpPending();
            SetWindowTextA(range->GetDlgItem(IDC_START_SECTOR)->m_hWnd, std::to_string(first).c_str());
            SetWindowTextA(range->GetDlgItem(IDC_END_SECTOR)->m_hWnd, std::to_string(last).c_str());
            ChooseAllTypes(typed);
            if (beforeOk) beforeOk();
            WindowDriver::ClickButton(range->GetDlgItem(IDOK)->m_hWnd);
        });
        WindowDriver::ClickButton(dlg.GetDlgItem(IDC_DISK_DEEP_SCAN)->m_hWnd);
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return shown; }));
        WindowDriver::PumpPending();
        EXPECT_FALSE(g_bWorkerRunning.load());
        return Texts(boxes);
    }

    // The boxes of a command, less the question before a rescan (answered OK).
    static std::vector<std::string> Texts(const tst::BoxRecorder& boxes) {
        std::vector<std::string> texts;
        for (const auto& b : boxes.Boxes())
            if (b.text != kRescan) texts.push_back(b.text);
        return texts;
    }

    // The tree item of the type folder of `code` under the root, or null.
    static HTREEITEM TypeFolder(CTavrelDlg& dlg, int code) {
        HWND tree = appt::TreeOf(dlg);
        const std::string prefix = DeepTypeFolderName(code) + "(";
        HTREEITEM root = TreeView_GetRoot(tree);
        for (HTREEITEM c = root ? TreeView_GetChild(tree, root) : nullptr; c; c = TreeView_GetNextSibling(tree, c))
            if (WindowDriver::TreeItemText(tree, c).rfind(prefix, 0) == 0) return c;
        return nullptr;
    }

    struct Row {
        int index;
        std::string name;
        uint64_t size;
        std::string ext;
    };

    // Opens every type folder and checks that each file is listed in its
    // folder at its place (`base` + its offset in the volume) with its
    // length, that nothing else is listed outside the files, and previews
    // each file's row. The rows by offset.
    std::map<uint64_t, Row> ExpectCarved(CTavrelDlg& dlg, uint64_t base) {
        std::map<uint64_t, Row> rows;
        HWND tree = appt::TreeOf(dlg);
        HTREEITEM root = TreeView_GetRoot(tree);
        EXPECT_NE(nullptr, root);
        if (!root) return rows;
        EXPECT_EQ(kDeepRootName, WindowDriver::TreeItemText(tree, root));
        const std::vector<std::string> folders = appt::TreeChildTexts(tree, root);
        std::map<int, std::vector<const Placed*>> byFolder;
        for (const Placed& p : TheDisk().files) byFolder[p.folder].push_back(&p);
        EXPECT_EQ(byFolder.size(), folders.size()) << "one folder per type that holds files";
        std::map<uint64_t, Row> extras;
        for (const auto& [code, files] : byFolder) {
            HTREEITEM folder = TypeFolder(dlg, code);
            if (!folder) {
                ADD_FAILURE() << "no folder " << DeepTypeFolderName(code);
                continue;
            }
            TreeView_EnsureVisible(tree, folder);
            appt::ClickTreeText(dlg, folder);
            HWND list = appt::ListOf(dlg);
            std::map<uint64_t, Row> listed;
            for (int r = 0; r < WindowDriver::ListRowCount(list); ++r) {
                const std::string location = WindowDriver::ListCellText(list, r, 3);
                if (location.empty()) continue;
                listed[std::stoull(location)] = {r, WindowDriver::ListCellText(list, r, 0),
                                                 std::stoull(WindowDriver::ListCellText(list, r, 1)),
                                                 WindowDriver::ListCellText(list, r, 2)};
            }
            for (const Placed* p : files) {
                const auto it = listed.find(base + p->offset);
                if (it == listed.end()) {
                    ADD_FAILURE() << p->what << " not listed in " << DeepTypeFolderName(code) << " at " << base + p->offset;
                    continue;
                }
                const Row& row = it->second;
                EXPECT_EQ(p->expected, row.size) << p->what;
                EXPECT_EQ(DeepType(code)->ext, row.ext) << p->what;
                EXPECT_EQ(0u, row.name.rfind(std::string("recovered_") + DeepType(code)->ext + "_file(", 0)) << row.name;
                ExpectPreview(dlg, row, p->what);
                rows[it->first] = row;
                listed.erase(it);
            }
            extras.insert(listed.begin(), listed.end());
        }
        // Something else is carved only inside a file: the rest of a block
        // that a file begins in is still examined.
        for (const auto& [offset, row] : extras) {
            bool inside = false;
            for (const Placed& p : TheDisk().files)
                inside = inside || (offset > base + p.offset && offset < base + p.offset + p.expected);
            EXPECT_TRUE(inside) << row.name << " carved at " << offset << " outside the files";
        }
        return rows;
    }

    // A click on the row's name previews it, as its type and size allow.
    static void ExpectPreview(CTavrelDlg& dlg, const Row& row, const std::string& what) {
        HWND list = appt::ListOf(dlg), text = dlg.GetDlgItem(IDC_TEXT_PREVIEW)->m_hWnd;
        HWND picture = dlg.GetDlgItem(IDC_PICTURE_PREVIEW)->m_hWnd;
        RECT rc{};
        rc.left = LVIR_LABEL;
        SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row.index), reinterpret_cast<LPARAM>(&rc));
        WindowDriver::ClickAt(list, POINT{rc.right - 4, (rc.top + rc.bottom) / 2});
        WindowDriver::PumpPending();
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_bCheckClickPending; }));
        static const char* const kPictures[] = {"jpg", "gif", "png", "bmp", "cur", "ico", "emf", "wmf", "tif"};
        const bool isPicture = std::find(std::begin(kPictures), std::end(kPictures), row.ext) != std::end(kPictures);
        const std::string shown = WindowDriver::Text(text);
        if (isPicture && row.size < 0x300000) {
            EXPECT_TRUE(dlg.m_bPictureShown ? WindowDriver::IsVisible(picture) : shown == kBrokenPicture)
                << what << ": " << shown;
        } else if (!isPicture && row.size < 15360) {
            EXPECT_FALSE(WindowDriver::IsVisible(picture)) << what;
            EXPECT_TRUE(shown != kPreviewLimit && shown != "文件读取失败." && shown.find("Loading") != 0)
                << what << " is not shown as text: " << shown;
        } else {
            EXPECT_EQ(kPreviewLimit, shown) << what;
        }
    }

    // Ticks the whole result, recovers it and checks every file's bytes
    // against the volume's (`base` + offset, the carved length).
    void RecoverAndCompare(CTavrelDlg& dlg, const std::map<uint64_t, Row>& rows, uint64_t base,
                           const std::string& image, uint64_t imageBase) {
        HWND tree = appt::TreeOf(dlg);
        appt::ClickTreeBox(dlg, TreeView_GetRoot(tree));
        EXPECT_GE(g_qwSelectedCount, rows.size());
        tst::BoxRecorder boxes(IDOK);
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpPending();
        EXPECT_TRUE(WindowDriver::PumpUntil([] { return !g_bWorkerRunning; }));
        WindowDriver::PumpPending();
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ(kDone, boxes.Boxes()[0].text);
        const std::string written = out + "\\RecoveredFiles(201537954120)\\" + MakeSafeComponent(kDeepRootName);
        const std::map<std::string, int64_t> files = rect::FilesBelow(written);
        for (const auto& [offset, row] : rows) {
            auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) {
                return f.first.size() > row.name.size() &&
                       f.first.compare(f.first.size() - row.name.size() - 1, std::string::npos, "\\" + row.name) == 0;
            });
            if (it == files.end()) {
                ADD_FAILURE() << row.name << " was not written";
                continue;
            }
            const rect::Bytes bytes = rect::ReadAll(written + "\\" + it->first);
            EXPECT_EQ(row.size, bytes.size()) << row.name;
            EXPECT_TRUE(bytes == rect::ReadAt(image, imageBase + offset - base, static_cast<uint32_t>(row.size)))
                << row.name << " differs from the volume's bytes";
        }
    }

    // The names of the engine's type folders that hold files.
    static std::vector<std::string> FoldersWithFiles() {
        std::vector<std::string> folders;
        const DeepScanNode* root = g_Engine.m_pDeepHolder ? g_Engine.m_pDeepHolder->pChild : nullptr;
        for (const DeepScanNode* f = root ? root->pChild : nullptr; f; f = f->pNext)
            if (f->pChild) folders.push_back(f->szName);
        return folders;
    }

    // Each file carved at its place (`base` + its offset) with its length,
    // as the engine's tree holds it, and the tree showing its type folders.
    static void ExpectFiled(CTavrelDlg& dlg, uint64_t base) {
        std::map<uint64_t, uint64_t> carved;
        const DeepScanNode* root = g_Engine.m_pDeepHolder->pChild;
        for (const DeepScanNode* f = root ? root->pChild : nullptr; f; f = f->pNext)
            for (const DeepScanNode* n = f->pChild; n; n = n->pNext) carved[n->qwStartOffset] = n->dwLength;
        for (const Placed& p : TheDisk().files) EXPECT_EQ(p.expected, carved[base + p.offset]) << p.what;
        HWND tree = appt::TreeOf(dlg);
        EXPECT_EQ(FoldersWithFiles(), appt::TreeChildTexts(tree, TreeView_GetRoot(tree)));
    }

    std::string out;
};

// Both deep scans of the volume with all 40 types: each file in its folder
// with its carved length, previewed, and (from the partition deep scan)
// recovered with the volume's bytes. The filter button is off in these modes
// and on again after a quick scan.
TEST_F(DeepScan, EveryTypeIsFoundPreviewedAndRecovered) {
    const std::string image = TheDisk().folder + "\\disk.img";
    CTavrelDlg dlg;
    tst::GdiplusSession gdiplus;
    WindowDriver::RunModal(dlg, [&] {
        appt::CreatedWindows created;
        EXPECT_TRUE(PartitionDeepScan(dlg, 'G').empty());
        EXPECT_EQ(1, created.Count(kTypesCaption));
        EXPECT_EQ(1, created.Count(kProgressCaption));
        EXPECT_EQ(kModeDeepVolume, g_strScanMode);
        EXPECT_EQ(0, _stricmp("\\\\.\\G:", g_Engine.m_szDevicePath)) << g_Engine.m_szDevicePath;
        EXPECT_EQ(kVolumeSectors, g_qwProgressTotal.load());
        EXPECT_EQ(kVolumeSectors, g_qwProgressDone.load());
        EXPECT_FALSE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_FILTER)->m_hWnd));
        EXPECT_TRUE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDOK)->m_hWnd));
        const auto rows = ExpectCarved(dlg, 0);
        EXPECT_EQ(40u, rows.size());
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "deep_scan_volume");
        RecoverAndCompare(dlg, rows, 0, image, kVolumeStart * 512);

        EXPECT_TRUE(DiskDeepScan(dlg, kVolumeStart, kVolumeStart + kVolumeSectors - 1).empty());
        EXPECT_EQ(kModeDeepDisk, g_strScanMode);
        EXPECT_STREQ("\\\\.\\PHYSICALDRIVE0", g_Engine.m_szDevicePath);
        EXPECT_EQ(kVolumeSectors, g_qwProgressDone.load());
        EXPECT_FALSE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_FILTER)->m_hWnd));
        ExpectFiled(dlg, kVolumeStart * 512);

        {
            tst::BoxRecorder rescan(IDOK);
            appt::QuickScan(dlg, 'G');
        }
        EXPECT_TRUE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_FILTER)->m_hWnd));
        dlg.EndDialog(IDCANCEL);
    });
}

// A volume whose file system is unknown is refused and the user is sent to
// the disk deep scan; a cancelled chooser leaves an empty tree.
TEST_F(DeepScan, RefusedVolumeAndCancelledChooser) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        appt::CreatedWindows created;
        EXPECT_EQ(std::vector<std::string>{kUnsupported}, PartitionDeepScan(dlg, 'R', Types::NotShown));
        EXPECT_EQ(0, created.Count(kTypesCaption));
        PartitionDeepScan(dlg, 'G', Types::Cancel);
        EXPECT_EQ(1, created.Count(kTypesCaption));
        EXPECT_EQ(0, created.Count(kProgressCaption));
        EXPECT_EQ(0u, TreeView_GetCount(appt::TreeOf(dlg)));
        EXPECT_TRUE(dlg.IsWindowEnabled());
        dlg.EndDialog(IDCANCEL);
    });
}

// A carver that cannot start: its report, no progress dialog, nothing left
// running. A cancel: the tree shows what the carver had filed when it
// stopped. Then the next scan runs whole.
TEST_F(DeepScan, FailedStartAndCancelThenScanAgain) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        {
            appt::CreatedWindows created;
            const auto boxes = DiskDeepScan(dlg, kVolumeStart, kVolumeStart + kVolumeSectors - 1,
                                            [] { plm::WorkerThread::FailNextStarts(EAGAIN); });
            EXPECT_EQ(1u, boxes.size()) << "the starter's report";
            EXPECT_EQ(0, created.Count(kProgressCaption));
            EXPECT_FALSE(g_bWorkerRunning.load());
            EXPECT_EQ(0u, TreeView_GetCount(appt::TreeOf(dlg)));
        }
        {
            appt::CreatedWindows created;
            created.onCreate = [](HWND wnd, const std::string& caption) {
                if (caption == kProgressCaption) PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
            };
            PartitionDeepScan(dlg, 'G');
            EXPECT_EQ(1, created.Count(kProgressCaption));
            EXPECT_FALSE(g_Engine.m_hWorker->Running());
            EXPECT_FALSE(g_bWorkerRunning.load());
            HWND tree = appt::TreeOf(dlg);
            EXPECT_EQ(FoldersWithFiles(), appt::TreeChildTexts(tree, TreeView_GetRoot(tree)))
                << "the tree holds what the carver had filed when it stopped";
        }
        PartitionDeepScan(dlg, 'G');
        EXPECT_EQ(kVolumeSectors, g_qwProgressDone.load());
        ExpectFiled(dlg, 0);
        dlg.EndDialog(IDCANCEL);
    });
}

// A disk deep scan of a whole disk larger than 4 GiB (a sparse image): the
// progress counts up to the disk's sector count and never goes back, and the
// files across and past the 4 GiB mark are found at their places.
TEST_F(DeepScan, BigDiskRunsToTheEndWithItsProgress) {
    constexpr uint64_t kSectors = (4ull << 30) / 512 + 4096;
    const std::string folder = tst::ScratchFolder("deep-scan-big");
    struct File {
        int code;
        uint64_t sector;
        uint64_t expected;
    };
    std::vector<File> files;
    {
        tb::SparseImage image(folder + "\\big.img", kSectors * 512);
        uint64_t sector = (4ull << 30) / 512 - 2;  // the first one across the mark
        for (const tb::CarvedSample& s : tb::AllCarvedSamples(0)) {
            if (s.code != kDeepJpg && s.code != kDeepZip && s.code != kDeepPng) continue;
            image.Write(sector * 512, s.bytes);
            files.push_back({s.code, sector, s.expected});
            sector += (s.bytes.size() + 511) / 512 + 8;
        }
    }
    ASSERT_EQ(3u, files.size());
    plm::DiskMap::Uninstall();
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().Disk(0, "big.img", true).Text(), folder));
    ASSERT_NO_FATAL_FAILURE(appt::RunStartupDiskScan());

    // The progress as the window's loop sees it while the carver runs
    // (from the range's OK until the carver has ended, or the hang limit).
    std::vector<uint64_t> seen;
    bool started = false;
    const tst::HangClock::time_point deadline = tst::HangDeadline();
    std::function<void()> sample = [&] {
        if (g_bWorkerRunning) {
            started = true;
            seen.push_back(g_qwProgressDone.load());
        } else if (started || tst::Passed(deadline)) {
            return;
        }
        Sleep(5);
        WindowDriver::Schedule(sample);
    };
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        EXPECT_TRUE(DiskDeepScan(dlg, 0, kSectors - 1, [&] { WindowDriver::Schedule(sample); }).empty());
        EXPECT_EQ(kSectors, g_qwProgressTotal.load());
        EXPECT_EQ(kSectors, g_qwProgressDone.load());
        EXPECT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the progress never goes back";
        EXPECT_LE(seen.empty() ? 0 : seen.back(), kSectors);

        HWND tree = appt::TreeOf(dlg);
        for (const File& f : files) {
            SCOPED_TRACE(DeepTypeFolderName(f.code));
            HTREEITEM root = TreeView_GetRoot(tree);
            ASSERT_NE(nullptr, root);
            HTREEITEM folderItem = nullptr;
            for (HTREEITEM c = TreeView_GetChild(tree, root); c; c = TreeView_GetNextSibling(tree, c))
                if (WindowDriver::TreeItemText(tree, c).rfind(DeepTypeFolderName(f.code) + "(", 0) == 0) folderItem = c;
            ASSERT_NE(nullptr, folderItem);
            TreeView_EnsureVisible(tree, folderItem);
            appt::ClickTreeText(dlg, folderItem);
            HWND list = appt::ListOf(dlg);
            bool found = false;
            for (int r = 0; r < WindowDriver::ListRowCount(list); ++r)
                if (WindowDriver::ListCellText(list, r, 3) == std::to_string(f.sector * 512)) {
                    found = true;
                    EXPECT_EQ(std::to_string(f.expected), WindowDriver::ListCellText(list, r, 1));
                }
            EXPECT_TRUE(found) << "not listed at " << f.sector * 512;
        }
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace deepscant
