// The volume picker over a volume table filled from emulated drive letters:
// the rows and their capacity texts at the unit borders, the choice handed
// back after OK, the refusal without a choice, and what Cancel leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/DlgDriverDataRecovery.h"
#include "engine/RecoveryEngine.h"
#include "platform/DiskMap.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TextReader.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// One row of the capacity table: a byte count and the exact text CapacityText must give for it.
struct Capacity {
    uint64_t bytes;
    const char* text;
};

TEST(VolumePickerCapacity, UnitBordersReadAsTheTableSays) {
    // The expected texts imply a first step of 1024 bytes and later steps of 1000. 1023999 / 1024
    // is 999.99... and reads 999 KB, while 1024000 = 1024 × 1000 is the first 1 MB. The terabyte
    // step comes only above 1024 × 10^9, so exactly that count still reads 1000 GB and one byte
    // more reads 1 TB. For 2^64 − 1, dividing by 1024 × 10^9 gives 18014398.5..., and the fraction
    // is dropped.
    const Capacity cases[] = {
        {0, "0 bite"},
        {1023, "1023 bite"},
        {1024, "1 KB"},
        {1023999, "999 KB"},
        {1024000, "1 MB"},
        {1023999999, "999 MB"},
        {1024000000, "1 GB"},
        {1024000000000ull, "1000 GB"},
        {1024000000001ull, "1 TB"},
        {1023999999999999ull, "999 TB"},
        // Beyond the last unit the terabytes simply grow.
        {1024000000000000ull, "1000 TB"},
        {~0ull, "18014398 TB"},
    };
    for (const Capacity& c : cases) {
        // The byte count goes into the failure message so a wrong row names its input. GetString's
        // text is wrapped in a std::string so EXPECT_EQ compares contents, not pointers.
        EXPECT_EQ(c.text, std::string(CDlgDriverDataRecovery::CapacityText(c.bytes).GetString())) << c.bytes;
    }
}

// Emulated drives whose sizes sit on the unit borders (whole sectors, as a
// volume always is).
struct Drive {
    // The letter names the image file and, in FillTable, the device path and root handed to the
    // engine.
    char letter;
    uint64_t bytes;
    const char* label;
    const char* fs;
    // The text expected in the list's capacity column. 1023488 is 1999 sectors of 512 bytes, 999.5
    // KB, shown as 999 KB. 1024000000512 is one sector past the terabyte border, and the list
    // tests expect row i to show kDrives[i].
    const char* capacity;
};
const Drive kDrives[] = {
    {'K', 512, "TINY", "FAT", "512 bite"},
    {'L', 1024, "TWO", "FAT", "1 KB"},
    {'M', 1023488, "KILO", "FAT", "999 KB"},
    {'N', 1024000, "MEGA", "FAT32", "1 MB"},
    {'O', 1024000000, "GIGA", "NTFS", "1 GB"},
    {'P', 1024000000000ull, "上限", "NTFS", "1000 GB"},
    {'Q', 1024000000512ull, "TERA", "NTFS", "1 TB"},
};

class VolumePicker : public ::testing::Test {
protected:
    // Each run gets a scratch folder with one sparse image per drive. It also builds a disk-map
    // text with one volume line per drive, naming its file, label and file system. The map is
    // installed before the engine table is filled.
    void SetUp() override {
        std::string dir = tst::ScratchFolder("volume-picker");
        std::string text;
        for (const Drive& d : kDrives) {
            std::string name = std::string("v") + d.letter + ".img";
            // The image object goes out of scope at the end of each iteration, before the map is
            // installed.
            tb::SparseImage image(dir + "\\" + name, d.bytes);
            text += std::string("volume ") + d.letter + " file=" + name + " label=\"" + d.label + "\" fs=" + d.fs + "\n";
        }
        // Wrapping the helper makes a fatal failure inside it return from SetUp, so the table is
        // not filled over a map that failed to install.
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(text, dir));
        FillTable();
    }
    void TearDown() override {
        // Empties the engine's table and count and removes the disk map, so the next test starts
        // bare. AfxDeleteTempMaps frees the temporary CWnd objects that GetDlgItem handed out.
        g_Engine.ClearVolumes();
        g_Engine.ResetVolumeCount();
        plm::DiskMap::Uninstall();
        AfxDeleteTempMaps();
    }
    // As the main window fills the table before it opens the picker.
    static void FillTable() {
        g_Engine.ClearVolumes();
        g_Engine.ResetVolumeCount();
        int index = 0;
        for (const Drive& d : kDrives) {
            // The 'x' placeholders are replaced per drive: index 4 of the device path "\\.\x:" and
            // index 0 of the root "x:\".
            char device[] = "\\\\.\\x:";
            char root[] = "x:\\";
            device[4] = d.letter;
            root[0] = d.letter;
            g_Engine.AddVolume(index, device, root);
            // The count is raised apart from AddVolume; the empty-table test shows the dialog
            // lists only as many rows as this count gives.
            g_Engine.IncrementVolumeCount();
            ++index;
        }
    }
    // Presses a button of the dialog and waits until the dialog has ended.
    static void Press(CDialog& dlg, int id) {
        // The click goes through the button's own window, so the dialog's OK or Cancel handling
        // runs. The wait ends once the dialog is gone or hidden.
        WindowDriver::ClickButton(dlg.GetDlgItem(id)->m_hWnd);
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.IsWindow() || !dlg.IsWindowVisible(); }));
    }
    static HWND List(CDialog& dlg) { return dlg.GetDlgItem(IDC_VOLUME_LIST)->m_hWnd; }
    static void SelectRow(HWND list, int row) {
        // Setting the state directly selects and focuses a row with no mouse input.
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    static void ClickRow(HWND list, int row) {
        RECT r{};
        // On input the left field carries the rectangle kind; the reply is the label's rectangle
        // in list client coordinates.
        r.left = LVIR_LABEL;
        SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        // Clicks 5 pixels inside the label's left edge, at its vertical middle.
        WindowDriver::ClickAt(list, {r.left + 5, (r.top + r.bottom) / 2});
    }
};

TEST_F(VolumePicker, ListsTheVolumeTableWithCapacitiesAtTheUnitBorders) {
    CDlgDriverDataRecovery dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        HWND list = List(dlg);
        EXPECT_EQ("Devices", WindowDriver::Text(dlg.m_hWnd));
        // ASSERT stops this lambda before the loop below indexes kDrives with a wrong row count.
        ASSERT_EQ(7, WindowDriver::ListRowCount(list));
        for (int row = 0; row < 7; ++row) {
            const Drive& d = kDrives[row];
            // Column 0 shows the letter with a colon, e.g. "K:" for row 0.
            EXPECT_EQ(std::string(1, d.letter) + ":", WindowDriver::ListCellText(list, row, 0));
            EXPECT_EQ(d.label, WindowDriver::ListCellText(list, row, 1));
            EXPECT_EQ(d.fs, WindowDriver::ListCellText(list, row, 2));
            EXPECT_EQ(d.capacity, WindowDriver::ListCellText(list, row, 3)) << "row " << row;
        }
        // Headers, and the layout: the list between the banner and the buttons.
        HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
        // The four expected header texts, read back one at a time through the list's header
        // control into a 64-byte buffer.
        const char* heads[] = {"卷", "卷标", "文件系统", "容量"};
        for (int i = 0; i < 4; ++i) {
            char text[64] = {};
            HDITEMA item{};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessageA(header, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            EXPECT_STREQ(heads[i], text);
        }
        RECT c{}, l{}, ok{}, cancel{};
        GetClientRect(dlg.m_hWnd, &c);
        GetWindowRect(list, &l);
        GetWindowRect(dlg.GetDlgItem(IDOK)->m_hWnd, &ok);
        GetWindowRect(dlg.GetDlgItem(IDCANCEL)->m_hWnd, &cancel);
        // Window rectangles come in screen coordinates; mapping both corners into the dialog's
        // client area makes them comparable with c.
        MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&l), 2);
        MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&ok), 2);
        MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&cancel), 2);
        // Layout rules in client pixels: the list runs from 50 below the top to 50 above the
        // bottom. Cancel starts 70 from the right and 40 from the bottom. OK is 60 wide and ends
        // 10 pixels left of Cancel.
        EXPECT_EQ(50, l.top);
        EXPECT_EQ(c.bottom - 50, l.bottom);
        EXPECT_EQ(c.right - 70, cancel.left);
        EXPECT_EQ(c.bottom - 40, cancel.top);
        EXPECT_EQ(60, ok.right - ok.left);
        EXPECT_EQ(cancel.left - 10, ok.right);
        // A screenshot is kept for inspection; only a non-empty returned path is checked.
        EXPECT_FALSE(WindowDriver::SaveScreenshot(dlg.m_hWnd, "volume-picker").empty());
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

TEST_F(VolumePicker, AClickedRowConfirmedWithOkIsTheSelectedDrive) {
    CDlgDriverDataRecovery dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        HWND list = List(dlg);
        // Row 3 is kDrives[3], drive N, and the list must show it selected before any key is sent.
        ClickRow(list, 3);
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return WindowDriver::IsListRowSelected(list, 3); }));
        // Enter does not confirm, and the arrow keys do not move the choice.
        WindowDriver::PressKey(list, VK_RETURN);
        // Down would move the choice to row 4 and Escape would end a dialog that handled it. After
        // the queue drains, the dialog must still be shown with row 3 selected.
        WindowDriver::PressKey(list, VK_DOWN);
        WindowDriver::PressKey(list, VK_ESCAPE);
        WindowDriver::PumpPending();
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_TRUE(WindowDriver::IsListRowSelected(list, 3));
        Press(dlg, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    // Prefilled with 'x' and no terminator, so an expected "N:" also proves the call writes the
    // closing zero.
    char drive[3] = {'x', 'x', 'x'};
    // GetSelectedDrive returns 2 here and also after the refusal and after Cancel, so only the
    // text tells whether a drive was chosen.
    EXPECT_EQ(2, dlg.GetSelectedDrive(drive));
    EXPECT_STREQ("N:", drive);
}

TEST_F(VolumePicker, ARowSelectedWithoutAClickIsTheOneConfirmed) {
    CDlgDriverDataRecovery dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // Row 6 is drive Q, one sector past the terabyte border.
        SelectRow(List(dlg), 6);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    char drive[3] = {};
    dlg.GetSelectedDrive(drive);
    EXPECT_STREQ("Q:", drive);
}

TEST_F(VolumePicker, OkWithoutASelectionIsRefusedAndTheDialogStays) {
    // Records each message box raised while it lives, in place of showing it.
    tst::BoxRecorder boxes;
    CDlgDriverDataRecovery dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // OK is clicked without Press because the dialog must stay open; the wait is for the one
        // refusal box instead.
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return boxes.Boxes().size() == 1; }));
        EXPECT_TRUE(dlg.IsWindowVisible());
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
    ASSERT_EQ(1u, boxes.Boxes().size());
    // The refusal has a fixed text, an empty caption and only an OK button.
    EXPECT_EQ("请选择一个分区.", boxes.Boxes()[0].text);
    EXPECT_EQ("", boxes.Boxes()[0].caption);
    EXPECT_EQ(static_cast<unsigned>(MB_OK), boxes.Boxes()[0].type);
    char drive[3] = {'x', 'x', 'x'};
    // After the refusal and Cancel the text is empty, not the 'x' prefill.
    EXPECT_EQ(2, dlg.GetSelectedDrive(drive));
    EXPECT_STREQ("", drive);
}

TEST_F(VolumePicker, CancelAfterASelectionLeavesNoChoice) {
    CDlgDriverDataRecovery dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // Row 1 is selected but Cancel is pressed, so the selection must not carry into the
        // result.
        SelectRow(List(dlg), 1);
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
    char drive[3] = {'x', 'x', 'x'};
    EXPECT_EQ(2, dlg.GetSelectedDrive(drive));
    EXPECT_STREQ("", drive);
}

TEST_F(VolumePicker, AnEmptyTableGivesAnEmptyListThatOkRefuses) {
    // The fixture already added seven volumes; only the count is reset, and the list must then
    // show no rows.
    g_Engine.ResetVolumeCount();
    tst::BoxRecorder boxes;
    CDlgDriverDataRecovery dlg;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        EXPECT_EQ(0, WindowDriver::ListRowCount(List(dlg)));
        // With no rows OK can still be clicked and raises one refusal box.
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return boxes.Boxes().size() == 1; }));
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
}

// The rows as a person reads them: a drive without a label shows "Local
// Disk", and the digits of its capacity read as what they are.
TEST(VolumePickerText, ReadsBackAsTheTableSays) {
    // Not a fixture test: it sets up a single drive G by itself and undoes all of it at the end.
    const std::string dir = tst::ScratchFolder("volume-picker-text");
    { tb::SparseImage image(dir + "\\g.img", 65 * 1024000ull); }
    // The map line gives no label, so column 1 must read "Local Disk". The image of 65 × 1024000
    // bytes reads 65 MB by the same steps as the capacity table.
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap("volume G file=g.img fs=NTFS\n", dir));
    g_Engine.ClearVolumes();
    g_Engine.ResetVolumeCount();
    g_Engine.AddVolume(0, "\\\\.\\G:", "G:\\");
    g_Engine.IncrementVolumeCount();
    CDlgDriverDataRecovery dlg;
    WindowDriver::RunModal(dlg, [&] {
        HWND list = dlg.GetDlgItem(IDC_VOLUME_LIST)->m_hWnd;
        ASSERT_EQ(1, WindowDriver::ListRowCount(list));
        ASSERT_EQ("Local Disk", WindowDriver::ListCellText(list, 0, 1));
        ASSERT_EQ("65 MB", WindowDriver::ListCellText(list, 0, 3));
        // The offsets below treat the picture's origin as the list window's top-left corner,
        // border included, while cell rectangles come in client coordinates.
        const tst::WindowImage shot = WindowDriver::Capture(list);
        WindowDriver::SaveScreenshot(list, "volume-picker-text");
        RECT window{};
        GetWindowRect(list, &window);
        POINT origin{0, 0};
        ClientToScreen(list, &origin);
        for (int column : {1, 3}) {
            RECT cell{};
            // For LVM_GETSUBITEMRECT, top carries the subitem index and left the rectangle kind on
            // input.
            cell.top = column;
            cell.left = LVIR_LABEL;
            SendMessageA(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
            // Moves the cell from client coordinates into picture coordinates by the distance
            // between the client origin and the window's corner on screen.
            OffsetRect(&cell, origin.x - window.left, origin.y - window.top);
            // The text read from the picture of the cell must equal the cell's own text, so a
            // clipped or garbled drawing of label or capacity fails.
            EXPECT_EQ(WindowDriver::ListCellText(list, 0, column), tst::ReadText(shot, cell)) << "column " << column;
        }
        // Ends the modal loop directly; the result is not checked here.
        dlg.EndDialog(IDCANCEL);
    });
    // The same cleanup as the fixture's TearDown, done by hand.
    g_Engine.ClearVolumes();
    g_Engine.ResetVolumeCount();
    plm::DiskMap::Uninstall();
    AfxDeleteTempMaps();
}

}  // namespace
