// The result filter on real scan results: a generated MBR disk with an NTFS
// and a FAT32 volume whose folder "Mixed" holds deleted files of many sizes,
// dates and extensions is quick-scanned from the main window, the folder is
// clicked, and each filter case must list exactly the files expected, each
// once. Then the same through the "过滤" button and the dialog, the modes in
// which the button does nothing, and opening a folder with the keyboard.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/ResultFilter.h"
#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "disk/MyPartition.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "engine/ScanFilter.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/app/CheckBoxClicks.h"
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

namespace filtert {

// The NTFS partition spans sectors 2048 to 43007 (20 MiB at 512 bytes per sector); the FAT32 one
// starts right after it at 43008.
constexpr uint64_t kNtfsStart = 2048, kNtfsSectors = 40960;
constexpr uint64_t kFatStart = kNtfsStart + kNtfsSectors, kFatSectors = 81920;
// The FAT32 partition ends at sector 124927, and 2048 spare sectors follow it, so the image holds
// 126976 sectors.
constexpr uint64_t kDiskSectors = kFatStart + kFatSectors + 2048;
// The single row the list holds when the folder has files but the filter passes none; RunCases
// expects exactly this row whenever a case expects no names.
constexpr char kEmptyRow[] = "没有发现被删除的文件";

// A calendar day only: NTFS times are built at local noon of it, and FAT entries get only the
// year, month and day.
struct Date {
    int year, month, day;
};

// The files of "Mixed" on both volumes, all deleted.
struct File {
    const char* name;
    uint64_t size;
    Date created, modified, accessed;
};
// Sizes and dates sit on the case bounds: 10240 and 20480 are exactly 10 and 20 KB, 10241 is one
// byte over; SHEET.XLS and photo.jpg are created on the bounds of the "whole dates" case, and
// song.mp3 and Photo2.PNG one day outside them.
const File kFiles[] = {
    {"report.doc", 10240, {2009, 6, 15}, {2012, 1, 10}, {2013, 3, 3}},
    {"report.docx", 10241, {2009, 9, 15}, {2012, 2, 10}, {2013, 3, 4}},
    {"SHEET.XLS", 20480, {2008, 5, 10}, {2011, 5, 5}, {2013, 3, 5}},
    {"photo.jpg", 5000, {2010, 8, 20}, {2010, 8, 20}, {2014, 1, 1}},
    {"Photo2.PNG", 30000, {2010, 8, 21}, {2010, 12, 31}, {2014, 1, 2}},
    {"clip.3gp4", 15000, {2011, 1, 1}, {2011, 1, 1}, {2014, 1, 3}},
    {"song.mp3", 12000, {2008, 5, 9}, {2009, 7, 7}, {2014, 1, 4}},
    {"archive.zip", 500000, {2010, 3, 3}, {2010, 3, 4}, {2014, 1, 5}},
    {"model.ma", 4000, {2007, 7, 7}, {2007, 7, 8}, {2014, 1, 6}},
    {"noext", 3000, {2009, 1, 1}, {2009, 1, 2}, {2014, 1, 7}},
};
// On FAT this one keeps no long name: the scan shows its short name with the
// first letter lost.
constexpr char kShortOnly[] = "SHEET.XLS";
// RunCases expects this name on FAT in place of kShortOnly and maps it back to kShortOnly before
// looking up the file's size and location.
constexpr char kShortOnlyShown[] = "_HEET.XLS";
// Only on NTFS: a deleted file of 5 GiB.
const File kHugeFile = {"huge.mp4", 5ull << 30, {2005, 5, 5}, {2005, 5, 5}, {2005, 5, 5}};

// Deterministic contents: byte i is seed + 7*i modulo 256, so seed 10 gives 10, 17, 24 and so on;
// each file gets its own seed.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// A FILETIME (UTC) that shows as noon of `d` in local time, as the scan
// converts it.
uint64_t NtfsTime(Date d) {
    // Zero-initialised, so minutes, seconds and milliseconds are 0; SystemTimeToFileTime ignores
    // wDayOfWeek.
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(d.year);
    local.wMonth = static_cast<WORD>(d.month);
    local.wDay = static_cast<WORD>(d.day);
    local.wHour = 12;
    FILETIME lt{}, utc{};
    SystemTimeToFileTime(&local, &lt);
    // The local-to-UTC step uses the time-zone settings in effect now, so the round trip back to
    // local time gives noon of d.
    LocalFileTimeToFileTime(&lt, &utc);
    // Joins the two 32-bit halves into the single 100 ns count that the NTFS entry options take.
    return (uint64_t(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
}

// Only the date fields are set; the time fields keep tb::FatTime's defaults.
tb::FatTime FatDate(Date d) {
    tb::FatTime t;
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    return t;
}

// Where each file lies (first cluster or MFT record), by volume and name.
struct Disk {
    // The scratch folder holding disk.img; SetUp passes it to InstallDiskMap.
    std::string folder;
    // Filled by file name from what AddFile returns; RunCases compares these numbers with column 3
    // of the list.
    std::map<std::string, uint64_t> ntfsLocation, fatLocation;
};

// The lambda runs once per process, on the first call, so every test shares one image: it writes
// the MBR, then the NTFS volume, then the FAT32 volume.
const Disk& TheDisk() {
    static const Disk disk = [] {
        Disk d;
        d.folder = tst::ScratchFolder("result-filter-disk");
        tb::SparseImage image(d.folder + "\\disk.img", kDiskSectors * 512);
        // Type bytes 0x07 and 0x0C are the usual MBR IDs for NTFS and FAT32 with LBA addressing.
        tb::MbrDisk().Primary(0, 0x07, kNtfsStart, kNtfsSectors, true).Primary(1, 0x0C, kFatStart, kFatSectors).Write(image);

        tb::NtfsOptions options;
        options.totalSectors = kNtfsSectors;
        tb::NtfsVolume ntfs(options);
        const uint64_t mixed = ntfs.AddFolder(tb::NtfsVolume::kRoot, "Mixed");
        // "Deeper" with its deleted inner.txt gives Mixed a real sub-folder, which the keyboard
        // test expects under Mixed; inner.txt is not one of Mixed's own rows.
        const uint64_t deeper = ntfs.AddFolder(mixed, "Deeper");
        tb::NtfsEntryOptions gone;
        gone.deleted = true;
        ntfs.AddFile(deeper, "inner.txt", Bytes(10, 1), gone);
        auto addNtfs = [&](const File& f, bool deleted, uint8_t seed) {
            tb::NtfsEntryOptions o;
            o.deleted = deleted;
            o.created = NtfsTime(f.created);
            o.modified = o.mftChanged = NtfsTime(f.modified);
            o.accessed = NtfsTime(f.accessed);
            // Written data is capped at 600000 bytes, so the 5 GiB file (5368709120 bytes) needs
            // no real data; declaredSize then records the full size, which the list must show.
            std::vector<uint8_t> data = Bytes(std::min<uint64_t>(f.size, 600000), seed);
            if (f.size > data.size()) o.declaredSize = f.size;
            d.ntfsLocation[f.name] = ntfs.AddFile(mixed, f.name, data, o);
        };
        // Seeds run 10 to 19 for kFiles and 20 for huge.mp4 on NTFS, then continue from 21 on FAT,
        // so no two files share contents.
        uint8_t seed = 10;
        // NTFS entries are written already deleted; FAT files are added live and deleted
        // afterwards.
        for (const File& f : kFiles) addNtfs(f, true, seed++);
        addNtfs(kHugeFile, true, seed++);
        ntfs.Write(image, kNtfsStart);

        tb::FatFormat format;
        format.kind = tb::FatKind::Fat32;
        format.sectors = kFatSectors;
        format.sectorsPerCluster = 1;
        format.label = "FILTERS";
        tb::FatVolume fat(image, kFatStart, format);
        fat.AddFolder("/Mixed");
        for (const File& f : kFiles) {
            tb::FatEntryOptions o;
            o.created = FatDate(f.created);
            o.modified = FatDate(f.modified);
            o.accessed = FatDate(f.accessed);
            // Only SHEET.XLS is written without a long-name entry.
            o.longName = f.name == std::string(kShortOnly) ? tb::LongName::Never : tb::LongName::Always;
            // On FAT the location checked in column 3 is the file's first cluster.
            d.fatLocation[f.name] = fat.AddFile(std::string("/Mixed/") + f.name, Bytes(f.size, seed++), o).firstCluster;
        }
        fat.AddFile("/Mixed/LIVE.DOC", Bytes(7000, seed++));  // live: the quick scans list none
        // Deleting only the kFiles entries leaves LIVE.DOC as the one live file in Mixed, which
        // only the full partition scan lists.
        for (const File& f : kFiles) fat.Delete(std::string("/Mixed/") + f.name);
        fat.Flush();
        return d;
    }();
    return disk;
}

using Names = std::vector<std::string>;

// One row of the table: `what` labels the trace, `settings` go to the filter call, and RunCases
// appends ntfsExtra to the expected names only on NTFS.
struct Case {
    const char* what;
    ResultFilterSettings settings;
    Names names;      // on both volumes
    Names ntfsExtra;  // on the NTFS volume besides
};

constexpr char kDoc[] = "*.doc,*.xls,*.ppt,*.pst";
constexpr char kDocx[] = "*.docx,*.xlsx,*.pptx";
constexpr char kPictures[] = "*.jpg,*.gif,*.png,*.bmp";

// Turns filtering on with only the extension test; the group text has the form of the dialog's
// group strings, as the button test selects kDoc in the combo.
ResultFilterSettings Group(const char* group) {
    ResultFilterSettings s;
    s.on = s.byExtension = true;
    s.group = group;
    return s;
}
// Bounds are given in KB and stored in bytes: Sizes(10, 20) gives 10240 to 20480, and
// Sizes(4000000, 6000000) gives a top bound of 6144000000, beyond 32 bits.
ResultFilterSettings Sizes(int64_t smallestKb, int64_t largestKb) {
    ResultFilterSettings s;
    s.on = s.bySize = true;
    s.smallestSize = smallestKb * 1024;
    s.largestSize = largestKb * 1024;
    return s;
}
// The date kind is passed as text, one of "Created time", "Modified time" or "Last access time" in
// the table.
ResultFilterSettings Dates(const char* kind, Date from, Date to) {
    ResultFilterSettings s;
    s.on = s.byDate = true;
    s.dateKind = kind;
    s.fromYear = from.year, s.fromMonth = from.month, s.fromDay = from.day;
    s.toYear = to.year, s.toMonth = to.month, s.toDay = to.day;
    return s;
}
// The tests of `a` and of `b` together.
ResultFilterSettings Both(ResultFilterSettings a, const ResultFilterSettings& b) {
    // Copies only the tests b enables and keeps a's `on` flag, so nesting two calls combines three
    // tests.
    if (b.byExtension) a.byExtension = true, a.group = b.group;
    if (b.bySize) a.bySize = true, a.smallestSize = b.smallestSize, a.largestSize = b.largestSize;
    if (b.byDate) {
        a.byDate = true;
        a.dateKind = b.dateKind;
        a.fromYear = b.fromYear, a.fromMonth = b.fromMonth, a.fromDay = b.fromDay;
        a.toYear = b.toYear, a.toMonth = b.toMonth, a.toDay = b.toDay;
    }
    return a;
}
// Keeps the tests but clears `on`; the first case expects every deleted file despite the doc
// group.
ResultFilterSettings Off(ResultFilterSettings s) {
    s.on = false;
    return s;
}

// The ten names of kFiles, in table order.
const Names kAllDeleted = [] {
    Names n;
    for (const File& f : kFiles) n.push_back(f.name);
    return n;
}();

// Worked example: "whole dates" keeps SHEET.XLS, created on the from day, and photo.jpg, created
// on the to day, and drops song.mp3 and Photo2.PNG, a day outside; the size case drops the exact
// 10240 and 20480.
const Case kCases[] = {
    {"filtering off lists every file", Off(Group(kDoc)),
     kAllDeleted, {"huge.mp4"}},
    {"a group takes the name's extension, in any case", Group(kDoc), {"report.doc", "SHEET.XLS"}, {}},
    {"four-letter extensions of a group", Group(kDocx), {"report.docx"}, {}},
    {"pictures", Group(kPictures), {"photo.jpg", "Photo2.PNG"}, {}},
    {"3gp4", Group("*.mp4,*.wmv,*.mov,*.avi,*.3gp4"), {"clip.3gp4"}, {"huge.mp4"}},
    {"ma is not max", Group("*.max,*.3ds,*.cdr,*.ma"), {"model.ma"}, {}},
    {"an unknown group text passes nothing", Group("*.txt"), {}, {}},
    {"size bounds are excluded", Sizes(10, 20), {"report.docx", "clip.3gp4", "song.mp3"}, {}},
    {"sizes beyond 32 bits", Sizes(4000000, 6000000), {}, {"huge.mp4"}},
    {"whole dates, both ends included", Dates("Created time", {2008, 5, 10}, {2010, 8, 20}),
     {"report.doc", "report.docx", "SHEET.XLS", "photo.jpg", "archive.zip", "noext"}, {}},
    {"a range within one year", Dates("Created time", {2009, 1, 1}, {2009, 12, 31}),
     {"report.doc", "report.docx", "noext"}, {}},
    {"a reversed range is turned round", Dates("Created time", {2009, 12, 31}, {2009, 1, 1}),
     {"report.doc", "report.docx", "noext"}, {}},
    {"modification dates", Dates("Modified time", {2011, 1, 1}, {2011, 12, 31}), {"SHEET.XLS", "clip.3gp4"}, {}},
    {"last access dates", Dates("Last access time", {2013, 3, 4}, {2013, 3, 5}), {"report.docx", "SHEET.XLS"},
     {}},
    {"tests combine: group and size", Both(Group(kDoc), Sizes(10, 30)), {"SHEET.XLS"}, {}},
    {"a file passing all three tests is listed once",
     Both(Both(Group(kPictures), Sizes(1, 100)), Dates("Created time", {2010, 1, 1}, {2010, 12, 31})),
     {"photo.jpg", "Photo2.PNG"}, {}},
};

int RowImage(HWND list, int row) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

// Column 0 texts in row order; callers sort both sides where order does not matter.
Names RowNames(HWND list) {
    Names names;
    for (int row = 0; row < WindowDriver::ListRowCount(list); ++row) names.push_back(WindowDriver::ListCellText(list, row, 0));
    return names;
}

Names Sorted(Names n) {
    std::sort(n.begin(), n.end());
    return n;
}

class ResultFilterWindow : public ::testing::Test {
protected:
    // Maps disk 0 to disk.img with volumes N and F at their partition starts, then runs the disk
    // scan and waits for its worker, all before a dialog opens.
    void SetUp() override {
        appt::ProvideRuntimeFiles();
        ASSERT_TRUE(AfxInitRichEdit());
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(
            tb::DiskMapFile().Disk(0, "disk.img", true).Volume('N', 0, kNtfsStart).Volume('F', 0, kFatStart).Text(),
            TheDisk().folder));
        g_bDiskScanDone = false;
        g_Partition.AllocateTables();
        ASSERT_EQ(1, g_Partition.StartDiskScan());
        ASSERT_TRUE(g_hDiskScanThread && tst::WaitForWorkerEnd(g_hDiskScanThread));
        g_hDiskScanThread.reset();
    }
    void TearDown() override {
        // Tests change g_strScanMode, so it is set back to quick scan for the next test.
        g_strScanMode = kModeQuickScan;
        plm::DiskMap::Uninstall();
    }

    // Scans `letter` (answering the rescan question) and clicks its "Mixed".
    static void ScanAndOpenMixed(CTavrelDlg& dlg, char letter) {
        // While this recorder lives, message boxes are answered with IDOK.
        tst::BoxRecorder boxes(IDOK);
        appt::QuickScan(dlg, letter);
        HWND tree = appt::TreeOf(dlg);
        HTREEITEM mixed = appt::ChildItem(dlg, TreeView_GetRoot(tree), "Mixed");
        ASSERT_NE(nullptr, mixed);
        appt::ClickTreeText(dlg, mixed);
    }

    static void Apply(CTavrelDlg& dlg, bool fat, const ResultFilterSettings& s) {
        // The list is cleared first, so the rows counted afterwards are only those the filter call
        // adds.
        dlg.m_listFiles.DeleteAllItems();
        // Both filter members take the same arguments; note the date order below: both years, then
        // both months, then both days.
        auto apply = fat ? &CTavrelDlg::ApplyFatFilter : &CTavrelDlg::ApplyNtfsFilter;
        (dlg.*apply)(dlg.m_listFiles, nullptr, s.on, s.byExtension, s.bySize, s.byDate, CString(s.group.c_str()),
                     CString(s.dateKind.c_str()), s.smallestSize, s.largestSize, s.fromYear, s.toYear, s.fromMonth,
                     s.toMonth, s.fromDay, s.toDay);
    }

    static void RunCasesOn(char letter, const char* fileSystem) {
        CTavrelDlg dlg;
        WindowDriver::RunModal(dlg, [&] {
            ASSERT_NO_FATAL_FAILURE(ScanAndOpenMixed(dlg, letter));
            // Confirms the scan read the volume as the expected file system, so the FAT filter is
            // checked on FAT results and the NTFS filter on NTFS results.
            ASSERT_EQ(fileSystem, g_Engine.GetScanMode());
            RunCases(dlg, letter == 'F');
            dlg.EndDialog(IDCANCEL);
        });
    }

    // Every case of the table on the volume whose "Mixed" the list shows.
    static void RunCases(CTavrelDlg& dlg, bool fat) {
        const Disk& disk = TheDisk();
        HWND list = appt::ListOf(dlg);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            Apply(dlg, fat, c.settings);
            Names expected = c.names;
            if (!fat) expected.insert(expected.end(), c.ntfsExtra.begin(), c.ntfsExtra.end());
            // FAT shows kShortOnly by its mangled short name, so the expected list uses that name.
            if (fat) std::replace(expected.begin(), expected.end(), std::string(kShortOnly), std::string(kShortOnlyShown));
            if (expected.empty()) {
                // A case passing no file must show only the empty-folder row, never an empty list.
                EXPECT_EQ(Names{kEmptyRow}, RowNames(list));
                continue;
            }
            EXPECT_EQ(Sorted(expected), Sorted(RowNames(list)));
            // The rows are laid out as the fillers lay out theirs.
            for (int row = 0; row < WindowDriver::ListRowCount(list); ++row) {
                std::string name = WindowDriver::ListCellText(list, row, 0);
                // Maps the shown name back so the lookups by name below find the file.
                if (name == kShortOnlyShown) name = kShortOnly;
                // huge.mp4 is checked first, and any kFiles entry of the same name replaces it.
                const File* f = name == kHugeFile.name ? &kHugeFile : nullptr;
                for (const File& k : kFiles)
                    if (name == k.name) f = &k;
                ASSERT_NE(nullptr, f) << name;
                // Column 1 shows the size in bytes, e.g. "10241", or "5368709120" for huge.mp4.
                EXPECT_EQ(std::to_string(f->size), WindowDriver::ListCellText(list, row, 1)) << name;
                const auto& where = fat ? disk.fatLocation : disk.ntfsLocation;
                EXPECT_EQ(std::to_string(where.at(name)), WindowDriver::ListCellText(list, row, 3)) << name;
                // Every deleted row must show this same text in column 6.
                EXPECT_EQ("_b__", WindowDriver::ListCellText(list, row, 6));
                EXPECT_EQ(0, RowImage(list, row)) << name << ": a deleted file's image";
            }
        }
        // Filtering asked for without a test: nothing, not even the empty-folder row.
        ResultFilterSettings none;
        // Turning filtering on with no test enabled yields zero rows, unlike a case whose tests
        // pass nothing.
        none.on = true;
        Apply(dlg, fat, none);
        EXPECT_EQ(0, WindowDriver::ListRowCount(list));
    }
};

TEST_F(ResultFilterWindow, FatVolumeCasesListExactlyTheExpectedFilesOnce) { RunCasesOn('F', "FAT32"); }

TEST_F(ResultFilterWindow, NtfsVolumeCasesListExactlyTheExpectedFilesOnce) { RunCasesOn('N', "NTFS"); }

// The button, the dialog filled in as a user fills it, and the modes: the
// quick and full partition scans' results are filtered, a cancelled dialog
// and the deep scans' modes leave the list as it was.
TEST_F(ResultFilterWindow, FilterButtonAppliesTheDialogsSettingsInTheScanModesOnly) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        ASSERT_NO_FATAL_FAILURE(ScanAndOpenMixed(dlg, 'N'));
        HWND list = appt::ListOf(dlg);
        const Names folderRows = Sorted(RowNames(list));
        // Eleven rows: the ten kFiles entries plus huge.mp4; inner.txt lies in Deeper.
        ASSERT_EQ(11u, folderRows.size());  // the deleted files

        // "*.doc,..." chosen, 10 to 30 KB typed (which ticks the size box).
        auto press = [&](bool confirm) {
            bool shown = false;
            // The handler is registered before the click, because the dialog runs modally inside
            // the click.
            appt::WhenWindowShows("筛选过滤", [&shown, confirm](HWND filter) {
                shown = true;
                HWND groups = GetDlgItem(filter, IDC_FLT_EXT_GROUP);
                SendMessageA(groups, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kDoc));
                // Smallest 30 and largest 10 are typed reversed; the result expected below is
                // still exactly SHEET.XLS (20480 bytes), as in the table's 10 to 30 KB doc case.
                SetWindowTextA(GetDlgItem(filter, IDC_FLT_MIN_SIZE), "30");
                SetWindowTextA(GetDlgItem(filter, IDC_FLT_MAX_SIZE), "10");
                WindowDriver::ClickButton(GetDlgItem(filter, confirm ? IDOK : IDCANCEL));
            });
            WindowDriver::ClickButton(dlg.GetDlgItem(IDC_FILTER)->m_hWnd);
            // Fails if the dialog never shows; the pump after it lets the list finish filling
            // before it is read.
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return shown; }));
            WindowDriver::PumpPending();
        };

        press(false);
        // Cancel must leave the folder's rows untouched.
        EXPECT_EQ(folderRows, Sorted(RowNames(list))) << "cancelled";
        press(true);
        EXPECT_EQ(Names{"SHEET.XLS"}, RowNames(list));

        for (const char* mode : {kModeDeepVolume, kModeDeepDisk}) {
            g_strScanMode = mode;
            // The list is emptied first, so zero rows after OK proves the button adds nothing in
            // the deep modes.
            dlg.m_listFiles.DeleteAllItems();
            press(true);
            EXPECT_EQ(0, WindowDriver::ListRowCount(list)) << mode;
        }

        g_strScanMode = kModeLostPartition;
        // Here the list is not cleared, yet it must hold exactly SHEET.XLS, so the filter replaces
        // the rows.
        press(true);
        EXPECT_EQ(Names{"SHEET.XLS"}, RowNames(list));
        dlg.EndDialog(IDCANCEL);
    });
}

// The full partition scan keeps the live files too: with filtering off they
// are listed beside the deleted ones, with the existing file's image.
TEST_F(ResultFilterWindow, FullPartitionScanResultsListLiveFilesToo) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        // The search filter of the full scan lets every file through.
        SetScanFilterDefaults();
        // Set after the defaults so the full scan keeps every file; the defaults are restored
        // after the dialog ends so later tests start from them.
        g_bFilterByExt = false;
        g_strScanMode = kModeLostPartition;
        g_Engine.ClearTarget();
        // The target starts at byte 43008 * 512 = 22020096, the FAT32 partition's start; its
        // length is given in sectors.
        g_Engine.SetTarget("\\\\.\\PHYSICALDRIVE0", "Data", kFatStart * 512, kFatSectors);
        g_Engine.SetScanMode("FAT32");
        g_Engine.ClearBootSector();
        ASSERT_EQ(0, g_Engine.ReadLostFat32BootSector());
        // The flag is set before the builder starts; the builder must clear it, as checked once it
        // has ended.
        g_bWorkerRunning = true;
        g_Engine.StartLostFat32BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
        // The tree is taken once its builder has ended, as the window takes it.
        const std::shared_ptr<plm::WorkerThread> builder = g_Engine.m_hWorker;
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return tst::WorkerEnded(builder); }));
        ASSERT_FALSE(g_bWorkerRunning);
        g_Engine.FillLostFatTree(&dlg.m_treeFolders);
        HWND tree = appt::TreeOf(dlg);
        HTREEITEM mixed = appt::ChildItem(dlg, TreeView_GetRoot(tree), "Mixed");
        ASSERT_NE(nullptr, mixed);
        appt::ClickTreeText(dlg, mixed);

        HWND list = appt::ListOf(dlg);
        Apply(dlg, true, Group(kDoc));
        // Group matching ignores case, so LIVE.DOC and SHEET.XLS (shown as _HEET.XLS) pass along
        // with report.doc.
        EXPECT_EQ(Sorted({"report.doc", kShortOnlyShown, "LIVE.DOC"}), Sorted(RowNames(list)));
        Apply(dlg, true, Off(Group(kDoc)));
        // Eleven rows: the ten deleted kFiles plus LIVE.DOC; huge.mp4 exists only on NTFS.
        ASSERT_EQ(11, WindowDriver::ListRowCount(list));
        for (int row = 0; row < 11; ++row) {
            const std::string name = WindowDriver::ListCellText(list, row, 0);
            EXPECT_EQ(name == "LIVE.DOC" ? 1 : 0, RowImage(list, row)) << name;
        }
        dlg.EndDialog(IDCANCEL);
    });
    SetScanFilterDefaults();
}

// A folder opened with the keyboard, the mouse resting elsewhere, shows its
// real sub-folders; the folder the list shows stays the current one.
TEST_F(ResultFilterWindow, FolderOpenedWithTheKeyboardLoadsItsChildren) {
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        tst::BoxRecorder boxes(IDOK);
        appt::QuickScan(dlg, 'N');
        HWND tree = appt::TreeOf(dlg);
        HTREEITEM root = TreeView_GetRoot(tree);
        appt::ClickTreeText(dlg, root);
        // The node whose files the list shows after clicking the root; opening Mixed by keyboard
        // must not change it.
        NtfsTreeNode* const current = g_Engine.m_pCurrentNtfs;
        ASSERT_NE(nullptr, current);
        const Names rows = RowNames(appt::ListOf(dlg));

        HTREEITEM mixed = appt::ChildItem(dlg, root, "Mixed");
        ASSERT_NE(nullptr, mixed);
        // Before it is opened, Mixed holds only the placeholder child.
        ASSERT_EQ(Names{kPlaceholderText}, appt::TreeChildTexts(tree, mixed));
        // The pointer is parked over the list, so the tree receives no mouse hover while the key
        // opens Mixed.
        WindowDriver::MoveMouse(appt::ListOf(dlg), POINT{5, 5});
        TreeView_SelectItem(tree, mixed);
        // The right arrow expands the selected item, which must load its real children.
        WindowDriver::PressKey(tree, VK_RIGHT);
        WindowDriver::PumpPending();

        EXPECT_TRUE(TreeView_GetItemState(tree, mixed, TVIS_EXPANDED) & TVIS_EXPANDED);
        EXPECT_EQ(Names{"Deeper"}, appt::TreeChildTexts(tree, mixed));
        EXPECT_EQ(current, g_Engine.m_pCurrentNtfs);
        // Opening by keyboard must leave the list showing the root's rows.
        EXPECT_EQ(rows, RowNames(appt::ListOf(dlg)));

        // A click on the loaded folder lists its files and loads nothing twice.
        appt::ClickTreeText(dlg, mixed);
        // The click lists Mixed's files but must not add Deeper a second time.
        EXPECT_EQ(Names{"Deeper"}, appt::TreeChildTexts(tree, mixed));
        EXPECT_EQ(11u, RowNames(appt::ListOf(dlg)).size());
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace filtert
