// The disk-range chooser over generated disks served as the system's disks:
// the disk map's rows and blocks as the disk layer lists them, clicks on the
// map, typed sectors, the range checks, the disk list, and what OK, Cancel
// and the close box leave in the range and search-filter globals.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "controls/StaticEx_Disk.h"
#include "dialogs/ComboBoxCheck.h"
#include "dialogs/DLGRecoveryDiskRange.h"
#include "disk/MyPartition.h"
#include "engine/ScanFilter.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/support/BoxWatch.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/SystemBoxes.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TextReader.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

constexpr uint64_t kCylinder = 255 * 63;
constexpr uint64_t kFirstStart = 2048, kFirstSectors = 32768;
constexpr uint64_t kSecondStart = kFirstStart + kFirstSectors, kSecondSectors = 32768;
constexpr uint64_t kDisk0Sectors = kCylinder * 6;  // free space after the second partition
constexpr uint64_t kDisk1Sectors = kCylinder * 3;
constexpr uint64_t kSixSectors = 12288;
const char kFilterCaption[] = "设置搜索过滤";
const char kRangeCaption[] = "Disk Range";

std::string Folder() {
    static const std::string folder = [] {
        const std::string f = tst::ScratchFolder("disk-range-disks");
        {
            tb::SparseImage image(f + "\\disk0.img", kDisk0Sectors * 512);
            tb::MbrDisk().Primary(0, 0x06, kFirstStart, kFirstSectors).Primary(1, 0x06, kSecondStart, kSecondSectors)
                .Write(image);
            for (uint64_t start : {kFirstStart, kSecondStart}) {
                tb::FatFormat fmt;
                fmt.kind = tb::FatKind::Fat16;
                fmt.sectors = kFirstSectors;
                fmt.sectorsPerCluster = 1;
                tb::FatVolume(image, start, fmt).Flush();
            }
        }
        {
            // 130 logical drives of 64 sectors: more entries than a row shows.
            tb::SparseImage image(f + "\\many.img", kDisk1Sectors * 512);
            tb::MbrDisk disk;
            disk.Extended(0, 2048, 130 * 128);
            for (uint64_t i = 0; i < 130; ++i) disk.Logical(2048 + i * 128, 0x06, 2048 + i * 128 + 64, 64);
            disk.Write(image);
        }
        {
            // Six formatted partitions: blocks too narrow for "(*)New Volume (FAT16)".
            tb::SparseImage image(f + "\\six.img", kDisk0Sectors * 512);
            tb::MbrDisk disk;
            disk.Extended(0, 2048, 6 * kSixSectors + 6 * 2048);
            for (uint64_t i = 0; i < 6; ++i) {
                const uint64_t at = 2048 + i * (kSixSectors + 2048);
                disk.Logical(at, 0x06, at + 2048, kSixSectors);
            }
            disk.Write(image);
            for (uint64_t i = 0; i < 6; ++i) {
                tb::FatFormat fmt;
                fmt.kind = tb::FatKind::Fat16;
                fmt.sectors = kSixSectors;
                fmt.sectorsPerCluster = 1;
                tb::FatVolume(image, 2048 + i * (kSixSectors + 2048) + 2048, fmt).Flush();
            }
        }
        {
            tb::SparseImage image(f + "\\disk1.img", kDisk1Sectors * 512);
            tb::MbrDisk().Primary(0, 0x06, kFirstStart, kFirstSectors).Write(image);
        }
        return f;
    }();
    return folder;
}

class DiskRange : public ::testing::Test {
protected:
    void SetUp() override { Serve("disk 0 file=disk0.img\ndisk 1 file=disk1.img\n"); }
    void TearDown() override {
        plm::DiskMap::Uninstall();
        g_strScanMode = kModeQuickScan;
        SetScanFilterDefaults();
    }

    static void Serve(const std::string& map) {
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map, Folder()));
        ASSERT_NO_FATAL_FAILURE(appt::RunStartupDiskScan());
        g_bDiskMapClicked = false;
        g_nSelectedDisk = 0;
        g_qwSelectedStart = 0;
    }

    static HWND Item(CDialog& dlg, int id) { return dlg.GetDlgItem(id)->m_hWnd; }
    static std::string Text(CDialog& dlg, int id) { return WindowDriver::Text(Item(dlg, id)); }
    static void SetText(CDialog& dlg, int id, const std::string& text) { SetWindowTextA(Item(dlg, id), text.c_str()); }

    // Clicks block `index` of the map and waits for the chooser's timer to take it.
    static void ClickBlock(CDLGRecoveryDiskRange& dlg, int index, bool twice = false) {
        CStaticEx* block = dlg.DiskMap().GetBlock(index);
        ASSERT_NE(nullptr, block) << index;
        g_bDiskMapClicked = false;
        if (twice) WindowDriver::DoubleClickAt(block->m_hWnd, POINT{10, 30});
        else WindowDriver::ClickAt(block->m_hWnd, POINT{10, 30});
        // The press is reported first, then taken by the chooser's timer.
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return g_bDiskMapClicked; }));
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return !g_bDiskMapClicked; }));
        WindowDriver::PumpPending();
    }

    // OK and the message boxes it showed (each answered with OK).
    static std::vector<std::string> PressOk(CDialog& dlg) {
        tst::BoxRecorder boxes(IDOK);
        WindowDriver::ClickButton(Item(dlg, IDOK));
        WindowDriver::PumpPending();
        std::vector<std::string> texts;
        for (const auto& b : boxes.Boxes()) texts.push_back(b.caption + "|" + b.text);
        return texts;
    }
};

// The map of disk 0: one block per entry of the disk layer's list, in list
// order, keyed by disk and first sector, each with the list's names.
TEST_F(DiskRange, MapShowsEveryEntryOfTheDisk) {
    g_strScanMode = kModeLostPartition;
    CDLGRecoveryDiskRange dlg;
    WindowDriver::RunModal(dlg, [&] {
        CStaticEx_Disk& map = dlg.DiskMap();
        ASSERT_EQ(g_Partition.GetPartitionCount(0), map.GetBlockCount());
        ASSERT_GE(map.GetBlockCount(), 3);
        EXPECT_EQ(kFirstStart, map.GetEntryStart(0));
        EXPECT_EQ(kSecondStart, map.GetEntryStart(1));
        EXPECT_EQ(kSecondStart + kSecondSectors, map.GetEntryStart(2)) << "the free space after the partitions";
        for (int i = 0; i < map.GetBlockCount(); ++i) {
            CStaticEx* block = map.GetBlock(i);
            EXPECT_EQ(0, block->GetDisk());
            EXPECT_EQ(map.GetEntryStart(i), block->GetStart());
            EXPECT_EQ(0, block->GetState());
        }
        EXPECT_EQ(3, map.GetBlock(0)->GetFsKind()) << "FAT16";
        // Blocks follow one another 4 pixels apart from the header on; the last reaches the edge.
        CRect row, first, last;
        map.GetClientRect(&row);
        map.GetBlock(0)->GetWindowRect(&first);
        map.GetBlock(map.GetBlockCount() - 1)->GetWindowRect(&last);
        map.ScreenToClient(&first);
        map.ScreenToClient(&last);
        EXPECT_EQ(CStaticEx_Disk::kHeaderWidth, first.left);
        EXPECT_EQ(row.right - 6, last.right);
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "disk_range_chooser");
        dlg.EndDialog(IDCANCEL);
    });
}

// Full partition scan: the region radio only, both edits "0", the filter
// button shown; OK needs a range; a block click fills its first and last
// sector and OK publishes the range, its name and the search filter.
TEST_F(DiskRange, FullPartitionScanTakesAClickedBlock) {
    g_strScanMode = kModeLostPartition;
    g_nRangeDisk = 7;
    CDLGRecoveryDiskRange dlg;
    dlg.SetShowSearchFilter(1);
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_REGION)));
        EXPECT_FALSE(WindowDriver::IsChecked(Item(dlg, IDC_WHOLE_DISK)));
        EXPECT_FALSE(WindowDriver::IsEnabled(Item(dlg, IDC_WHOLE_DISK)));
        EXPECT_TRUE(WindowDriver::IsVisible(Item(dlg, IDC_SEARCH_FILTER)));
        EXPECT_EQ("0", Text(dlg, IDC_START_SECTOR));
        EXPECT_EQ("0", Text(dlg, IDC_END_SECTOR));
        EXPECT_EQ("Disk 0", Text(dlg, IDC_DISK_COMBO));
        EXPECT_EQ("硬盘总扇区数 : " + std::to_string(kDisk0Sectors), Text(dlg, IDC_TOTAL_SECTORS));
        EXPECT_EQ(std::vector<std::string>{"注意|请选择要搜索的区域."}, PressOk(dlg));

        // A click on the header does not take the whole disk in this mode.
        g_bDiskMapClicked = false;
        WindowDriver::ClickAt(dlg.DiskMap().m_hWnd, POINT{30, 30});
        // The press is reported first, then taken by the chooser's timer.
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return g_bDiskMapClicked; }));
        ASSERT_TRUE(WindowDriver::PumpUntil([] { return !g_bDiskMapClicked; }));
        EXPECT_EQ("0", Text(dlg, IDC_END_SECTOR));

        ClickBlock(dlg, 1);
        EXPECT_EQ(std::to_string(kSecondStart), Text(dlg, IDC_START_SECTOR));
        EXPECT_EQ(std::to_string(kSecondStart + kSecondSectors - 1), Text(dlg, IDC_END_SECTOR));
        EXPECT_EQ(1, dlg.DiskMap().GetBlock(1)->GetState());
        EXPECT_EQ(0, dlg.DiskMap().GetBlock(0)->GetState());
        ClickBlock(dlg, 0);
        EXPECT_EQ(1, dlg.DiskMap().GetBlock(0)->GetState()) << "the first block of a row in state 0";
        EXPECT_EQ(0, dlg.DiskMap().GetBlock(1)->GetState());
        ClickBlock(dlg, 1, true);
        EXPECT_TRUE(PressOk(dlg).empty());
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(0, g_nRangeDisk);
    EXPECT_EQ(kSecondStart, g_qwRangeStartSector);
    EXPECT_EQ(kSecondSectors, g_qwProgressTotal.load());
    std::string name;
    g_Partition.GetPartitionNameByStart(0, kSecondStart, name);
    EXPECT_EQ(name, g_strRangePartition);
    EXPECT_TRUE(g_bFilterByExt);
    EXPECT_STREQ("jpg", g_aszFilterExt[0]);
    EXPECT_STREQ("exe", g_aszFilterExt[19]);
}

// Typed sectors: a partition the table does not list is reached by its first
// sector; a start past the end offers the rest of the disk. The checks:
// sectors 0 to total - 1, start <= end, and a single sector is a range.
TEST_F(DiskRange, TypedSectorsAndTheRangeChecks) {
    g_strScanMode = kModeLostPartition;
    struct Case {
        std::string start, end, box;
    };
    const std::string last = std::to_string(kDisk0Sectors - 1);
    const std::string total = std::to_string(kDisk0Sectors);
    const Case refused[] = {
        {"5", "0", "注意|请选择要搜索的区域."},
        {"", "", "注意|请选择要搜索的区域."},
        {"-3", "10", "错误|开始扇区必须大于0."},
        {"0", total, "注意|结束扇区大于磁盘的总扇区数."},
        {"0", "99999999999999999999", "注意|结束扇区大于磁盘的总扇区数."},
        {"11", "10", "注意|起始扇区必须小于结束扇区,请重新输入."},
    };
    CDLGRecoveryDiskRange dlg;
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        EXPECT_TRUE(WindowDriver::IsEnabled(Item(dlg, IDC_START_SECTOR)));
        for (const Case& c : refused) {
            SetText(dlg, IDC_START_SECTOR, c.start);
            SetText(dlg, IDC_END_SECTOR, c.end);
            EXPECT_EQ(std::vector<std::string>{c.box}, PressOk(dlg)) << c.start << ".." << c.end;
        }
        // Typing into the start edit with the end still "0".
        SetText(dlg, IDC_START_SECTOR, "");
        SetText(dlg, IDC_END_SECTOR, "0");
        SetFocus(Item(dlg, IDC_START_SECTOR));
        WindowDriver::TypeText(Item(dlg, IDC_START_SECTOR), std::to_string(kSecondStart + kSecondSectors));
        WindowDriver::PumpPending();
        EXPECT_EQ(std::to_string(kSecondStart + kSecondSectors), Text(dlg, IDC_START_SECTOR));
        EXPECT_EQ(last, Text(dlg, IDC_END_SECTOR));
        SetText(dlg, IDC_END_SECTOR, std::to_string(kSecondStart + kSecondSectors));
        EXPECT_TRUE(PressOk(dlg).empty()) << "one sector";
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(kSecondStart + kSecondSectors, g_qwRangeStartSector);
    EXPECT_EQ(1u, g_qwProgressTotal.load());
}

// Disk deep scan: the whole disk is offered as 0 to its last sector; a click
// on the header in region mode gives the same; OK with the whole-disk radio
// stores the disk's sector count. The filter button is hidden.
TEST_F(DiskRange, DiskDeepScanWholeDiskAndHeader) {
    g_strScanMode = kModeDeepDisk;
    const std::string last = std::to_string(kDisk0Sectors - 1);
    {
        CDLGRecoveryDiskRange dlg;
        dlg.SetShowSearchFilter(0);
        const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
            EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_WHOLE_DISK)));
            EXPECT_FALSE(WindowDriver::IsVisible(Item(dlg, IDC_SEARCH_FILTER)));
            EXPECT_EQ("0", Text(dlg, IDC_START_SECTOR));
            EXPECT_EQ(last, Text(dlg, IDC_END_SECTOR));
            // Clicks on the map change nothing while the whole disk is chosen.
            ClickBlock(dlg, 1);
            EXPECT_EQ(last, Text(dlg, IDC_END_SECTOR));
            EXPECT_TRUE(PressOk(dlg).empty());
        });
        EXPECT_EQ(IDOK, result);
        EXPECT_EQ(0u, g_qwRangeStartSector);
        EXPECT_EQ(kDisk0Sectors, g_qwProgressTotal.load());
    }
    {
        CDLGRecoveryDiskRange dlg;
        const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
            WindowDriver::ClickButton(Item(dlg, IDC_REGION));
            WindowDriver::PumpPending();
            EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_REGION)));
            EXPECT_FALSE(WindowDriver::IsChecked(Item(dlg, IDC_WHOLE_DISK)));
            ClickBlock(dlg, 0);
            EXPECT_EQ(std::to_string(kFirstStart), Text(dlg, IDC_START_SECTOR));
            g_bDiskMapClicked = false;
            WindowDriver::ClickAt(dlg.DiskMap().m_hWnd, POINT{30, 30});
            ASSERT_TRUE(WindowDriver::PumpUntil([] { return g_bDiskMapClicked; }));
            ASSERT_TRUE(WindowDriver::PumpUntil([] { return !g_bDiskMapClicked; }));
            WindowDriver::PumpPending();
            EXPECT_EQ(1, dlg.DiskMap().GetState());
            EXPECT_FALSE(dlg.DiskMap().HasSelection());
            EXPECT_EQ("0", Text(dlg, IDC_START_SECTOR));
            EXPECT_EQ(last, Text(dlg, IDC_END_SECTOR));
            EXPECT_TRUE(PressOk(dlg).empty());
        });
        EXPECT_EQ(IDOK, result);
        EXPECT_EQ(0u, g_qwRangeStartSector);
        EXPECT_EQ(kDisk0Sectors, g_qwProgressTotal.load()) << "not one sector past the disk";
    }
}

// The disk list: keys do nothing; choosing "Disk 1" with the mouse shows
// disk 1's map and count and clears the range; OK takes disk 1.
TEST_F(DiskRange, DiskListChangesTheDisk) {
    g_strScanMode = kModeLostPartition;
    CDLGRecoveryDiskRange dlg;
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        HWND combo = Item(dlg, IDC_DISK_COMBO);
        EXPECT_EQ(2, static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)));
        HWND field = GetWindow(combo, GW_CHILD);
        ASSERT_NE(nullptr, field);
        SetFocus(field);
        // Keys as the keyboard sends them: a key-down that, let through,
        // would become a character or move the selection.
        for (UINT key : {UINT('X'), UINT('9'), UINT(VK_DOWN), UINT(VK_BACK)}) WindowDriver::PressKey(field, key);
        WindowDriver::PumpPending();
        EXPECT_EQ("Disk 0", Text(dlg, IDC_DISK_COMBO)) << "typing changes nothing";

        ClickBlock(dlg, 0);
        EXPECT_NE("0", Text(dlg, IDC_START_SECTOR));
        auto* face = dynamic_cast<CComboBoxCheck*>(CWnd::FromHandlePermanent(combo));
        ASSERT_NE(nullptr, face);
        EXPECT_EQ(static_cast<UINT>(IDI_COMBO_ARROW), face->FaceIcon());
        SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
        WindowDriver::PumpPending();
        EXPECT_EQ(static_cast<UINT>(IDI_COMBO_OPEN), face->FaceIcon());
        SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Disk 1"));
        SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return dlg.GetDisk() == 1; }));
        WindowDriver::PumpPending();
        EXPECT_FALSE(face->IsDropped());
        WindowDriver::MoveMouse(combo, POINT{5, 5});
        WindowDriver::PumpPending();
        EXPECT_EQ(static_cast<UINT>(IDI_COMBO_HOVER), face->FaceIcon());
        EXPECT_EQ("0", Text(dlg, IDC_START_SECTOR));
        EXPECT_EQ("0", Text(dlg, IDC_END_SECTOR));
        EXPECT_EQ(1, dlg.DiskMap().GetDiskIndex());
        EXPECT_EQ(g_Partition.GetPartitionCount(1), dlg.DiskMap().GetBlockCount());
        EXPECT_EQ("硬盘总扇区数 : " + std::to_string(kDisk1Sectors), Text(dlg, IDC_TOTAL_SECTORS));
        ClickBlock(dlg, 0);
        EXPECT_EQ(std::to_string(kFirstStart), Text(dlg, IDC_START_SECTOR));
        EXPECT_TRUE(PressOk(dlg).empty());
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(1, g_nRangeDisk);
    EXPECT_EQ(kFirstStart, g_qwRangeStartSector);
}

TEST(DiskRangeNames, OnlyTheListedDisksSelectADisk) {
    EXPECT_EQ(0, CDLGRecoveryDiskRange::DiskOfName("Disk 0"));
    EXPECT_EQ(63, CDLGRecoveryDiskRange::DiskOfName("Disk 63"));
    EXPECT_EQ(-1, CDLGRecoveryDiskRange::DiskOfName("Disk 64"));
    EXPECT_EQ(-1, CDLGRecoveryDiskRange::DiskOfName("disk 1"));
    EXPECT_EQ(-1, CDLGRecoveryDiskRange::DiskOfName("Disk 01"));
    EXPECT_EQ(-1, CDLGRecoveryDiskRange::DiskOfName(""));
    EXPECT_EQ(12, CDLGRecoveryDiskRange::ParseSector("12abc"));
    EXPECT_EQ(0, CDLGRecoveryDiskRange::ParseSector("abc"));
    EXPECT_EQ(-7, CDLGRecoveryDiskRange::ParseSector("-7"));
    EXPECT_EQ(INT64_MAX, CDLGRecoveryDiskRange::ParseSector("99999999999999999999"));
}

// Cancel and the close box leave the range and the search filter as they
// were, also after the search filter was confirmed inside the dialog.
TEST_F(DiskRange, CancelLeavesRangeAndFilter) {
    g_strScanMode = kModeLostPartition;
    SetScanFilterDefaults();
    g_bFilterByExt = false;
    g_nRangeDisk = 5;
    g_qwRangeStartSector = 77;
    g_qwProgressTotal = 88;
    g_strRangePartition = "old";
    for (bool closeBox : {false, true}) {
        CDLGRecoveryDiskRange dlg;
        dlg.SetShowSearchFilter(1);
        const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
            bool shown = false;
            appt::WhenWindowShows(kFilterCaption, [&](HWND filter) {
                shown = true;
                WindowDriver::ClickButton(GetDlgItem(filter, IDC_SF_ALL_FILES));
                WindowDriver::ClickButton(GetDlgItem(filter, IDOK));
            });
            WindowDriver::ClickButton(Item(dlg, IDC_SEARCH_FILTER));
            ASSERT_TRUE(WindowDriver::PumpUntil([&] { return shown; }));
            WindowDriver::PumpPending();
            EXPECT_FALSE(dlg.Filter().byExt);
            ClickBlock(dlg, 0);
            if (closeBox) dlg.PostMessage(WM_CLOSE);
            else WindowDriver::ClickButton(Item(dlg, IDCANCEL));
            WindowDriver::PumpPending();
        });
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_EQ(5, g_nRangeDisk);
        EXPECT_EQ(77u, g_qwRangeStartSector);
        EXPECT_EQ(88u, g_qwProgressTotal.load());
        EXPECT_EQ("old", g_strRangePartition);
        EXPECT_FALSE(g_bFilterByExt);
        EXPECT_STREQ("jpg", g_aszFilterExt[0]);
    }
}

// A disk that lists more entries than a row holds shows the first 128, the
// later ones pushed past the row's end; an entry that ends before it starts
// (a damaged table's) gets no block.
TEST_F(DiskRange, RowShowsAtMost128BlocksAndNoBackwardEntry) {
    plm::DiskMap::Uninstall();
    Serve("disk 0 file=many.img\n");
    ASSERT_GT(g_Partition.GetPartitionCount(0), CStaticEx_Disk::kMaxEntries);
    g_strScanMode = kModeLostPartition;
    {
        // Each of the 128 blocks ticks every 10 ms: under the emulator on a
        // busy machine the loop stays busy with their ticks and never shows
        // the dialog. The row's layout is made by its first turn.
        CDLGRecoveryDiskRange dlg;
        WindowDriver::RunModalUnshown(dlg, [&] {
            CStaticEx_Disk& map = dlg.DiskMap();
            EXPECT_EQ(CStaticEx_Disk::kMaxEntries, map.GetBlockCount());
            CRect row, last;
            map.GetClientRect(&row);
            map.GetBlock(CStaticEx_Disk::kMaxEntries - 1)->GetWindowRect(&last);
            map.ScreenToClient(&last);
            // Pushed past the row's end by the gaps and even shares: clipped, of no width.
            EXPECT_GE(last.left, row.right - 6);
            EXPECT_EQ(0, last.Width());
            dlg.EndDialog(IDCANCEL);
        });
    }
    plm::DiskMap::Uninstall();
    Serve("disk 0 file=disk0.img\n");
    PartitionEntry* second = g_Partition.m_pDiskTable->aDisks[0].pHead->pNext->pNext;
    ASSERT_EQ(kSecondStart, second->qwStartSector);
    second->qwLastSector = second->qwStartSector - 1;
    {
        CDLGRecoveryDiskRange dlg;
        WindowDriver::RunModal(dlg, [&] {
            CStaticEx_Disk& map = dlg.DiskMap();
            EXPECT_EQ(g_Partition.GetPartitionCount(0) - 1, map.GetBlockCount());
            EXPECT_EQ(kFirstStart, map.GetEntryStart(0));
            EXPECT_EQ(kSecondStart + kSecondSectors, map.GetEntryStart(1));
            dlg.EndDialog(IDCANCEL);
        });
    }
}

// Without a disk 0 the dialog starts on the first disk there is.
TEST_F(DiskRange, WithoutDiskZeroTheFirstPresentDiskShows) {
    plm::DiskMap::Uninstall();
    Serve("disk 1 file=disk1.img\n");
    g_strScanMode = kModeLostPartition;
    CDLGRecoveryDiskRange dlg;
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        EXPECT_EQ(1, dlg.GetDisk());
        EXPECT_EQ("Disk 1", Text(dlg, IDC_DISK_COMBO));
        EXPECT_EQ(g_Partition.GetPartitionCount(1), dlg.DiskMap().GetBlockCount());
        ClickBlock(dlg, 0);
        EXPECT_TRUE(PressOk(dlg).empty());
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(1, g_nRangeDisk);
}

// With no disk whose sectors can be counted, the chooser says so in a box
// that is active and owned by it, so that Enter answers it; then it closes
// without ever showing itself half-built, and gives back the windows it
// disabled meanwhile. (Here the box is active even without them disabled:
// that a panel beside the main window takes the activation away is seen
// only with the program's own windows, in the full scan's test.)
TEST_F(DiskRange, DiskThatCannotBeCountedIsSaidAndTheChooserCloses) {
    plm::DiskMap::Uninstall();
    Serve("volume D file=disk1.img\n");
    g_strScanMode = kModeLostPartition;
    // The main window the chooser runs over, active before it opens, and a
    // panel beside it that the chooser's modal loop does not disable.
    HWND main = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 210, 10, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    HWND panel = CreateWindowExA(0, "STATIC", "panel", WS_POPUP | WS_VISIBLE, 10, 10, 200, 200, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(nullptr, main);
    ASSERT_NE(nullptr, panel);
    SetForegroundWindow(main);
    SetActiveWindow(main);
    WindowDriver::PumpPending();

    tst::SystemBoxes system;
    CDLGRecoveryDiskRange dlg(CWnd::FromHandle(main));
    dlg.SetShowSearchFilter(1);
    bool chooserShown = false;
    tst::BoxWatch error("Error");
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] { chooserShown = true; });
    EXPECT_TRUE(IsWindowEnabled(panel)) << "the panel is given back";
    DestroyWindow(panel);
    DestroyWindow(main);
    ASSERT_NE(nullptr, error.Box()) << "no box";
    EXPECT_EQ(kRangeCaption, error.OwnerCaption()) << "the box belongs to the chooser";
    EXPECT_FALSE(error.OwnerVisible()) << "the chooser showed before the box";
    EXPECT_EQ(error.Box(), error.Active());
    EXPECT_EQ(error.Box(), error.Foreground());
    EXPECT_FALSE(error.EnterLeftItOpen()) << "Enter did not answer the box";
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_FALSE(chooserShown) << "the chooser showed itself after the failure";
}

// Blocks narrower than their texts show them shortened by the blocks' rule
// ("...", whole units), not cut in the middle of a letter: the texts end
// inside the block, and a reader reads what the block says it drew.
TEST_F(DiskRange, NarrowBlocksShowTheirTextsShortenedNotCut) {
    plm::DiskMap::Uninstall();
    Serve("disk 0 file=six.img\n");
    g_strScanMode = kModeLostPartition;
    CDLGRecoveryDiskRange dlg;
    WindowDriver::RunModal(dlg, [&] {
        CStaticEx_Disk& map = dlg.DiskMap();
        ASSERT_GE(map.GetBlockCount(), 6);
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "disk_range_narrow_blocks");
        int shortened = 0;
        for (int i = 0; i < map.GetBlockCount(); ++i) {
            CStaticEx* block = map.GetBlock(i);
            SCOPED_TRACE("block " + std::to_string(i) + ": " + block->GetDrawnCaption() + " / " +
                         block->GetDrawnSizeText());
            const tst::WindowImage shot = WindowDriver::Capture(block->m_hWnd);
            CRect c;
            block->GetClientRect(&c);
            // The texts' lines (caption from 20, size from 35, 14 high) up to where they may be drawn.
            for (int top : {20, 35}) {
                int right = -1;
                for (int y = top; y < top + 14; ++y)
                    for (int x = 7; x < c.right - 4; ++x)
                        if (tst::IsInk(shot.At(x, y), shot.At(c.right - 5, 4))) right = std::max(right, x);
                EXPECT_GT(right, 7) << "no text on the line from " << top;
                EXPECT_LT(right, c.right - 5) << "the text on the line from " << top << " runs to the edge: cut";
            }
            if (block->GetDrawnCaption().find("...") != std::string::npos) ++shortened;
        }
        EXPECT_GT(shortened, 0) << "no block needed shortening: the case is not shown";
        CStaticEx* first = map.GetBlock(0);
        const tst::WindowImage shot = WindowDriver::Capture(first->m_hWnd);
        CRect c;
        first->GetClientRect(&c);
        EXPECT_EQ(first->GetDrawnSizeText(), tst::ReadText(shot, RECT{5, 34, c.right - 2, 50}));
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace
