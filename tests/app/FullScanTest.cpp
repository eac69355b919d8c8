// The full partition scan from the main window, end to end: a generated MBR
// disk with an NTFS, a FAT32 and a FAT16 partition and an NTFS partition the
// table no longer lists is served as the system's disk 0. The window is
// driven as a user drives it ("分区全扫描", the disk map of the range chooser,
// the search filter, the progress dialogs, "恢 复"), and every written file
// is compared with what the image builder put on the partition, less what
// the search filter leaves out.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DLGRecoveryDiskRange.h"
#include "disk/MyPartition.h"
#include "engine/OutputPaths.h"
#include "engine/RecoveryEngine.h"
#include "engine/ScanFilter.h"
#include "platform/Clock.h"
#include "platform/DiskMap.h"
#include "platform/FolderBrowserSeam.h"
#include "platform/PrivateFolder.h"
#include "platform/WorkerThread.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/app/CheckBoxClicks.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/BoxWatch.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/SystemBoxes.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace fullscant {

constexpr uint64_t kCylinder = 255 * 63;
constexpr uint64_t kNtfsStart = 2048, kNtfsSectors = 40960;
constexpr uint64_t kFat32Start = kNtfsStart + kNtfsSectors, kFat32Sectors = 81920;
constexpr uint64_t kFat16Start = kFat32Start + kFat32Sectors, kFat16Sectors = 32768;
// Right where the listed partitions end, in the free space after them.
constexpr uint64_t kLostStart = kFat16Start + kFat16Sectors, kLostSectors = 40960;
constexpr uint64_t kDiskSectors = kCylinder * 16;

const char kRangeCaption[] = "Disk Range";
const char kFilterCaption[] = "设置搜索过滤";
const char kProgressCaption[] = "进度";
const char kDone[] = "恢复完成.";
const char kUnformatted[] = "该分区没有被格式化,或者文件系统被破坏.请尝试'分区深度扫描'或'硬盘深度扫描' ";

// One file of a partition: its path ('\\' between the names) and bytes.
struct File {
    std::string path;
    rect::Bytes bytes;
};

struct Disk {
    std::string folder;
    std::map<uint64_t, std::vector<File>> files;  // by first sector of the partition
};

void AddNtfs(tb::SparseImage& image, uint64_t start, const std::string& label, uint32_t seed, Disk& d) {
    tb::NtfsOptions options;
    options.totalSectors = kNtfsSectors;
    options.label = label;
    tb::NtfsVolume ntfs(options);
    tb::NtfsEntryOptions gone;
    gone.deleted = true;
    const uint64_t root = tb::NtfsVolume::kRoot;
    const uint64_t docs = ntfs.AddFolder(root, "Docs");
    ntfs.AddFile(docs, "report.doc", rect::Pattern(3000, seed + 1));
    ntfs.AddFile(docs, "old notes.txt", rect::Pattern(900, seed + 2), gone);
    ntfs.AddFile(root, "photo.jpg", rect::Pattern(20000, seed + 3), gone);
    ntfs.AddFile(root, "data.bin", rect::Pattern(700, seed + 4), gone);
    ntfs.Write(image, start);
    for (const auto& e : ntfs.Manifest())
        if (!e.folder && e.path.find('?') != 0 && e.record >= 16) d.files[start].push_back({e.path, e.data});
}

void AddFat(tb::SparseImage& image, uint64_t start, tb::FatKind kind, uint64_t sectors, uint32_t seed, Disk& d) {
    tb::FatFormat f;
    f.kind = kind;
    f.sectors = sectors;
    f.sectorsPerCluster = 1;
    tb::FatVolume fat(image, start, f);
    fat.AddFolder("/Pics");
    fat.AddFile("/Pics/beach day.jpg", rect::Pattern(5000, seed + 1));
    fat.AddFile("/Pics/skip.bin", rect::Pattern(300, seed + 2));
    fat.AddFile("/my notes.txt", rect::Pattern(1200, seed + 3));
    fat.AddFile("/keep.doc", rect::Pattern(100, seed + 4));
    fat.Delete("/Pics/beach day.jpg");
    fat.Delete("/my notes.txt");
    fat.Flush();
    for (const auto& e : fat.Manifest()) {
        if (e.folder) continue;
        // A name that fits a short entry is shown as the entry holds it.
        std::string path = e.path.substr(1, e.path.size() - 1 - e.name.size());
        for (char& c : path)
            if (c == '/') c = '\\';
        d.files[start].push_back({path + (e.hasLongName ? e.name : e.shortName), e.bytes});
    }
}

const Disk& TheDisk() {
    static const Disk disk = [] {
        Disk d;
        d.folder = tst::ScratchFolder("full-scan-disk");
        tb::SparseImage image(d.folder + "\\disk.img", kDiskSectors * 512);
        tb::MbrDisk()
            .Primary(0, 0x07, kNtfsStart, kNtfsSectors, true)
            .Primary(1, 0x0C, kFat32Start, kFat32Sectors)
            .Primary(2, 0x06, kFat16Start, kFat16Sectors)
            .Write(image);
        AddNtfs(image, kNtfsStart, "DATA", 10, d);
        AddFat(image, kFat32Start, tb::FatKind::Fat32, kFat32Sectors, 20, d);
        AddFat(image, kFat16Start, tb::FatKind::Fat16, kFat16Sectors, 30, d);
        AddNtfs(image, kLostStart, "LOST", 40, d);
        return d;
    }();
    return disk;
}

std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || path.find('\\', dot) != std::string::npos ? "" : path.substr(dot + 1);
}

class FullScan : public ::testing::Test {
protected:
    void SetUp() override {
        appt::ProvideRuntimeFiles();
        ASSERT_TRUE(AfxInitRichEdit());
        const Disk& disk = TheDisk();
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile()
                                                        .Disk(0, "disk.img")
                                                        .Volume('N', 0, kNtfsStart, "label=DATA")
                                                        .Volume('F', 0, kFat32Start)
                                                        .Volume('G', 0, kFat16Start, "fs=fat")
                                                        .Text(),
                                                    disk.folder));
        ASSERT_NO_FATAL_FAILURE(appt::RunStartupDiskScan());

        out = tst::ScratchFolder(std::string("full-scan-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        appt::StartRecoveryRun(&chosen);
    }
    void TearDown() override {
        appt::EndRecoveryRun();
        SetScanFilterDefaults();
    }

    using Chooser = std::function<void(CDLGRecoveryDiskRange&)>;

    // "分区全扫描"; `choose` runs in the range chooser as soon as it shows and
    // ends it. Returns the message boxes of the command (answered with OK).
    static std::vector<std::string> Scan(CTavrelDlg& dlg, const Chooser& choose) {
        tst::BoxRecorder boxes(IDOK);
        bool shown = false;
        appt::WhenWindowShows(kRangeCaption, [&](HWND wnd) {
            shown = true;
            auto* range = dynamic_cast<CDLGRecoveryDiskRange*>(CWnd::FromHandlePermanent(wnd));
            if (!range) {
                ADD_FAILURE() << "the chooser is no CDLGRecoveryDiskRange";
                PostMessageA(wnd, WM_CLOSE, 0, 0);
                return;
            }
            choose(*range);
        });
        WindowDriver::ClickButton(dlg.GetDlgItem(IDC_FULL_SCAN)->m_hWnd);
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return shown; }));
        WindowDriver::PumpPending();
        EXPECT_FALSE(g_bWorkerRunning.load());
        std::vector<std::string> texts;
        for (const auto& b : boxes.Boxes()) texts.push_back(b.text);
        return texts;
    }

    // Clicks the map's block that starts at `start` and waits for the chooser to take it.
    static void ClickBlockAt(CDLGRecoveryDiskRange& range, uint64_t start) {
        CStaticEx* block = nullptr;
        for (int i = 0; i < CStaticEx_Disk::kMaxEntries && !block; ++i)
            if (range.DiskMap().GetBlock(i) && range.DiskMap().GetEntryStart(i) == start) block = range.DiskMap().GetBlock(i);
        ASSERT_NE(nullptr, block) << "no block starts at " << start;
        g_bDiskMapClicked = false;
        WindowDriver::ClickAt(block->m_hWnd, POINT{10, 30});
        // The press is reported first, then taken by the chooser's timer.
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return g_bDiskMapClicked; }));
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return !g_bDiskMapClicked; }));
        WindowDriver::PumpPending();
        EXPECT_EQ(std::to_string(start), WindowDriver::Text(range.GetDlgItem(IDC_START_SECTOR)->m_hWnd));
    }

    static Chooser Block(uint64_t start, const std::function<void(HWND)>& filter = {}) {
        return [start, filter](CDLGRecoveryDiskRange& range) {
            ClickBlockAt(range, start);
            if (filter) {
                bool set = false;
                appt::WhenWindowShows(kFilterCaption, [&](HWND wnd) {
                    filter(wnd);
                    set = true;
                    WindowDriver::ClickButton(GetDlgItem(wnd, IDOK));
                });
                WindowDriver::ClickButton(range.GetDlgItem(IDC_SEARCH_FILTER)->m_hWnd);
                EXPECT_TRUE(WindowDriver::PumpUntil([&] { return set; }));
                WindowDriver::PumpPending();
            }
            WindowDriver::ClickButton(range.GetDlgItem(IDOK)->m_hWnd);
        };
    }

    // Ticks the whole result, recovers it into a new folder and returns the
    // written files below the volume's folder.
    std::map<std::string, int64_t> RecoverAll(CTavrelDlg& dlg, const std::string& name) {
        HWND tree = appt::TreeOf(dlg);
        HTREEITEM root = TreeView_GetRoot(tree);
        EXPECT_NE(nullptr, root);
        if (!root) return {};
        volume = WindowDriver::TreeItemText(tree, root);
        appt::ClickTreeBox(dlg, root);
        chosen = tst::ScratchFolder(out.substr(out.find_last_of('\\') + 1) + "-" + name);
        tst::BoxRecorder boxes(IDOK);
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpPending();
        EXPECT_TRUE(WindowDriver::PumpUntil([] { return !g_bWorkerRunning; }));
        WindowDriver::PumpPending();
        EXPECT_EQ(1u, boxes.Boxes().size());
        if (!boxes.Boxes().empty()) {
            EXPECT_EQ(kDone, boxes.Boxes()[0].text);
        }
        written = chosen + "\\RecoveredFiles(201537954120)\\" + MakeSafeComponent(volume);
        return rect::FilesBelow(written);
    }

    // Every file of the partition whose extension `wanted` accepts was
    // written with its bytes, and no other file.
    // The files of a FAT root level are not filtered (the scans take the
    // root level whole).
    void ExpectRecovered(uint64_t start, const std::map<std::string, int64_t>& files,
                         const std::function<bool(const std::string&)>& wanted) {
        const bool fat = start == kFat32Start || start == kFat16Start;
        std::vector<std::string> expected, got;
        for (const File& f : TheDisk().files.at(start)) {
            const bool atRoot = f.path.find('\\') == std::string::npos;
            if (!wanted(Extension(f.path)) && !(fat && atRoot)) continue;
            std::string path;
            size_t at = 0;
            for (size_t next; (next = f.path.find('\\', at)) != std::string::npos; at = next + 1)
                path += MakeSafeComponent(f.path.substr(at, next - at)) + "\\";
            path += MakeSafeComponent(f.path.substr(at));
            expected.push_back(path);
            EXPECT_TRUE(rect::ReadAll(written + "\\" + path) == f.bytes) << f.path << " differs from the partition's";
        }
        for (const auto& [path, size] : files) got.push_back(path);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, got) << volume;
    }

    std::string out, chosen, volume, written;
};

bool DefaultFilter(const std::string& ext) {
    for (const char* e : {"jpg", "doc", "txt"})
        if (_stricmp(ext.c_str(), e) == 0) return true;
    return ext.empty();
}

// Each partition from its block of the map: the listed NTFS, FAT32 and FAT16
// partitions and the NTFS partition that only the free space after them
// holds. The tree shows the partition's files (the chooser's default
// filter leaves .bin files out) and recovery writes them byte for byte.
TEST_F(FullScan, EveryPartitionFromTheMapIsScannedAndRecovered) {
    struct Case {
        uint64_t start;
        const char* fs;
        int progressDialogs;
    };
    const Case cases[] = {{kNtfsStart, "NTFS", 2}, {kFat32Start, "FAT32", 1}, {kFat16Start, "FAT16", 1},
                          {kLostStart, "NTFS", 2}};
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.start);
            appt::CreatedWindows created;
            const std::vector<std::string> boxes = Scan(dlg, Block(c.start));
            EXPECT_LE(boxes.size(), 1u) << "at most the question before a rescan";
            EXPECT_EQ(c.progressDialogs, created.Count(kProgressCaption));
            EXPECT_EQ(kModeLostPartition, g_strScanMode);
            EXPECT_EQ(kModeLostPartition, dlg.m_strModeName);
            EXPECT_EQ(c.fs, g_Engine.GetScanMode());
            EXPECT_EQ(c.start * 512, g_Engine.m_qwPartitionOffset);
            EXPECT_STREQ("\\\\.\\PHYSICALDRIVE0", g_Engine.m_szDevicePath);
            EXPECT_EQ("要恢复的文件大小: 0 MB", WindowDriver::Text(dlg.GetDlgItem(IDC_STATUS)->m_hWnd));
            EXPECT_TRUE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDOK)->m_hWnd));
            const auto files = RecoverAll(dlg, std::to_string(c.start));
            EXPECT_NE(std::string::npos, volume.find(std::string("(") + c.fs + ")")) << volume;
            ExpectRecovered(c.start, files, DefaultFilter);
        }
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "full_scan_lost_ntfs");
        dlg.EndDialog(IDCANCEL);
    });
}

// The search filter set in the chooser reaches the scan: only .txt files
// (and, as the filter has it, files without an extension) are found.
TEST_F(FullScan, SearchFilterFromTheChooserApplies) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        for (uint64_t start : {kFat32Start, kLostStart}) {
            SCOPED_TRACE(start);
            Scan(dlg, Block(start, [](HWND filter) {
                SetWindowTextA(GetDlgItem(filter, IDC_SF_EXTENSIONS), "TXT");
            }));
            EXPECT_TRUE(g_bFilterByExt);
            EXPECT_STREQ("TXT", g_aszFilterExt[0]);
            EXPECT_STREQ("", g_aszFilterExt[1]);
            const auto files = RecoverAll(dlg, "txt-" + std::to_string(start));
            ExpectRecovered(start, files, [](const std::string& ext) { return ext == "txt" || ext.empty(); });
        }
        dlg.EndDialog(IDCANCEL);
    });
}

// A range whose first sector is no boot sector (here the partition table's
// sector) is refused as unformatted; cancelling the chooser leaves the range
// as it was and the old results released.
TEST_F(FullScan, UnformattedRangeAndCancelledChooser) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        const std::vector<std::string> boxes = Scan(dlg, [](CDLGRecoveryDiskRange& range) {
            SetWindowTextA(range.GetDlgItem(IDC_START_SECTOR)->m_hWnd, "0");
            SetWindowTextA(range.GetDlgItem(IDC_END_SECTOR)->m_hWnd, "100");
            WindowDriver::ClickButton(range.GetDlgItem(IDOK)->m_hWnd);
        });
        EXPECT_EQ(std::vector<std::string>{kUnformatted}, boxes);
        EXPECT_EQ(0u, TreeView_GetCount(appt::TreeOf(dlg)));

        Scan(dlg, Block(kFat16Start));
        ASSERT_NE(nullptr, TreeView_GetRoot(appt::TreeOf(dlg)));
        const uint64_t start = g_qwRangeStartSector;
        const std::vector<std::string> asked = Scan(dlg, [](CDLGRecoveryDiskRange& range) {
            ClickBlockAt(range, kFat32Start);
            WindowDriver::ClickButton(range.GetDlgItem(IDCANCEL)->m_hWnd);
        });
        EXPECT_EQ(1u, asked.size()) << "the question before a rescan";
        EXPECT_EQ(start, g_qwRangeStartSector);
        EXPECT_EQ(0u, TreeView_GetCount(appt::TreeOf(dlg)));
        EXPECT_EQ(nullptr, g_Engine.m_pFatHolder->pFirstChild) << "the old results are released";
        dlg.EndDialog(IDCANCEL);
    });
}

// A worker that cannot start: its report, no progress dialog, nothing
// running. Cancel in the first NTFS phase: no second phase and no tree.
TEST_F(FullScan, WorkerThatCannotStartAndCancelledFirstPhase) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        {
            appt::CreatedWindows created;
            const std::vector<std::string> boxes = Scan(dlg, [](CDLGRecoveryDiskRange& range) {
                ClickBlockAt(range, kFat32Start);
                plm::WorkerThread::FailNextStarts(EAGAIN);
                WindowDriver::ClickButton(range.GetDlgItem(IDOK)->m_hWnd);
            });
            EXPECT_EQ(1u, boxes.size());
            EXPECT_EQ(0, created.Count(kProgressCaption));
            EXPECT_EQ(0u, TreeView_GetCount(appt::TreeOf(dlg)));
        }
        {
            appt::CreatedWindows created;
            created.onCreate = [](HWND wnd, const std::string& caption) {
                if (caption == kProgressCaption) PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
            };
            Scan(dlg, Block(kNtfsStart));
            EXPECT_EQ(1, created.Count(kProgressCaption));
            EXPECT_TRUE(g_bWorkerStopped.load());
            EXPECT_EQ(0u, TreeView_GetCount(appt::TreeOf(dlg)));
            EXPECT_TRUE(!g_Engine.m_hWorker || !g_Engine.m_hWorker->Running());
        }
        dlg.EndDialog(IDCANCEL);
    });
}

// DFTT #1 (a disk with an extended chain whose first table has a third
// entry): each of its six FAT16 volumes is taken from the chooser and shows
// its one file.
TEST_F(FullScan, Dftt1VolumesFromTheChooser) {
    const std::string image =
        tst::SystemPath(tst::BinaryDir() + "/realdata/1-extend-part/ext-part-test-2.dd");
    if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/realdata.sh unpacks it)";
    plm::DiskMap::Uninstall();
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().Disk(0, image, true).Text(), out));
    ASSERT_NO_FATAL_FAILURE(appt::RunStartupDiskScan());
    struct Volume {
        uint64_t start;
        const char* file;
    };
    const Volume volumes[] = {{63, "primary-1.txt"},     {52416, "primary-2.txt"}, {104832, "primary-3.txt"},
                              {157311, "second-1.txt"}, {209727, "second-2.txt"}, {262143, "second-3.txt"}};
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        for (const Volume& v : volumes) {
            SCOPED_TRACE(v.start);
            Scan(dlg, [&](CDLGRecoveryDiskRange& range) {
                SetWindowTextA(range.GetDlgItem(IDC_START_SECTOR)->m_hWnd, std::to_string(v.start).c_str());
                SetWindowTextA(range.GetDlgItem(IDC_END_SECTOR)->m_hWnd, std::to_string(v.start + 1000).c_str());
                WindowDriver::ClickButton(range.GetDlgItem(IDOK)->m_hWnd);
            });
            EXPECT_EQ("FAT16", g_Engine.GetScanMode());
            HWND tree = appt::TreeOf(dlg);
            HTREEITEM root = TreeView_GetRoot(tree);
            ASSERT_NE(nullptr, root);
            appt::ClickTreeText(dlg, root);
            EXPECT_GE(appt::RowNamed(dlg, v.file), 0) << v.file;
        }
        dlg.EndDialog(IDCANCEL);
    });
}

// The signature of a partition's first sector, and the read of a sector of
// the disk's own size (4,096 bytes here).
TEST(FullScanSignature, SignaturesAndSectorSize) {
    using S = CTavrelDlg::BootSignature;
    std::vector<uint8_t> sector(512, 0);
    EXPECT_EQ(S::None, CTavrelDlg::DetectBootSignature(sector.data(), sector.size()));
    std::memcpy(&sector[54], "FAT16   ", 8);
    EXPECT_EQ(S::Fat16, CTavrelDlg::DetectBootSignature(sector.data(), sector.size()));
    std::memcpy(&sector[82], "FAT32   ", 8);
    EXPECT_EQ(S::Fat32, CTavrelDlg::DetectBootSignature(sector.data(), sector.size()));
    std::memcpy(&sector[3], "NTFS    ", 8);
    EXPECT_EQ(S::Ntfs, CTavrelDlg::DetectBootSignature(sector.data(), sector.size()));
    std::memcpy(&sector[3], "ntfs", 4);
    std::memcpy(&sector[82], "FAT12", 5);
    std::memcpy(&sector[54], "FAT12", 5);
    EXPECT_EQ(S::None, CTavrelDlg::DetectBootSignature(sector.data(), sector.size())) << "case and FAT12";
    EXPECT_EQ(S::None, CTavrelDlg::DetectBootSignature(sector.data(), 60));

    const std::string folder = tst::ScratchFolder("full-scan-4k");
    {
        tb::SparseImage image(folder + "\\big.img", 4096ull * 4096);
        std::vector<uint8_t> boot(4096, 0);
        std::memcpy(&boot[3], "NTFS    ", 8);
        image.Write(100ull * 4096, boot.data(), boot.size());
    }
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().Disk(0, "big.img", true, 4096).Text(), folder));
    g_aDiskGeometry[0].nBytesPerSector = 4096;
    S signature = S::None;
    EXPECT_TRUE(CTavrelDlg::ReadPartitionSignature(0, 100, &signature));
    EXPECT_EQ(S::Ntfs, signature);
    EXPECT_TRUE(CTavrelDlg::ReadPartitionSignature(0, 5000, &signature)) << "past the end: nothing read";
    EXPECT_EQ(S::None, signature);
    EXPECT_FALSE(CTavrelDlg::ReadPartitionSignature(3, 100, &signature)) << "no disk 3";
    g_aDiskGeometry[0].nBytesPerSector = 512;
    plm::DiskMap::Uninstall();
}

// Closes every window with `caption` that shows while `watching` holds,
// and notes that one did.
void CloseWhenShown(const std::string& caption, const std::shared_ptr<bool>& watching,
                    const std::shared_ptr<bool>& shown) {
    WindowDriver::Schedule([caption, watching, shown] {
        if (!*watching) return;
        if (HWND wnd = WindowDriver::FindThreadWindow(caption)) {
            *shown = true;
            PostMessageA(wnd, WM_CLOSE, 0, 0);
        }
        CloseWhenShown(caption, watching, shown);
    });
}

// No disk whose sectors can be counted (only a volume image is served): the
// chooser's box is the active window, owned by the chooser, and Enter as the
// keyboard gives it answers it, although the assistant beside the main window
// is enabled; then the chooser closes without showing and the command ends.
TEST_F(FullScan, DiskThatCannotBeCountedIsSaidInAnActiveBoxAndTheChooserCloses) {
    plm::DiskMap::Uninstall();
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap("volume D file=disk.img\n", TheDisk().folder));
    ASSERT_NO_FATAL_FAILURE(appt::RunStartupDiskScan());
    tst::SystemBoxes system;
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        WindowDriver::PumpPending();
        tst::BoxWatch error("Error");
        // A chooser that shows (with no box, or after it) is closed, so that the command ends.
        auto watching = std::make_shared<bool>(true), chooserShown = std::make_shared<bool>(false);
        CloseWhenShown(kRangeCaption, watching, chooserShown);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FULL_SCAN, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dlg.GetDlgItem(IDC_FULL_SCAN)->m_hWnd));
        *watching = false;
        ASSERT_NE(nullptr, error.Box()) << "no box";
        EXPECT_EQ(kRangeCaption, error.OwnerCaption()) << "the box belongs to the chooser";
        EXPECT_FALSE(error.OwnerVisible()) << "the chooser showed before the box";
        EXPECT_FALSE(*chooserShown) << "the chooser showed itself after the box";
        EXPECT_EQ(error.Box(), error.Active());
        EXPECT_EQ(error.Box(), error.Foreground());
        EXPECT_FALSE(error.EnterLeftItOpen()) << "Enter did not answer the box";
        EXPECT_TRUE(dlg.m_pAssistantFrame->IsWindowEnabled()) << "the assistant is given back";
        dlg.EndDialog(IDCANCEL);
    });
    plm::DiskMap::Uninstall();
}

} // namespace fullscant
