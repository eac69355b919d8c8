// The found-files list driven through its messages: clicks on check boxes,
// disabled rows, the reports to the parent and the cells it paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "controls/ListCtrlEx.h"
#include "tests/controls/Canvas.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/TextReader.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

struct Report {
    UINT message;
    int row, column, value;
};

// A dialog that keeps every report of the list, in order.
class ListHost : public CDialog {
public:
    std::vector<Report> reports;
    CListCtrlEx* list = nullptr;

protected:
    // Every message id from WM_LISTCTRLEX_CLICK to WM_LISTCTRLEX_ENABLE counts as a report from
    // the list. Each is checked, recorded and answered with 0, so none of them reaches CDialog's
    // own handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_LISTCTRLEX_CLICK && message <= WM_LISTCTRLEX_ENABLE) {
            // The list passes its own CListCtrlEx object as wParam, not its window handle. The
            // fixture stores that object in `list` before any report can arrive.
            EXPECT_EQ(reinterpret_cast<WPARAM>(list), wParam) << "wParam is the list object";
            // Check, check-click and enable reports carry a CListCtrlExCellNotify with a value.
            // Every other report in the range carries only a cell position, which is recorded with
            // value 0.
            if (message == WM_LISTCTRLEX_CHECK || message == WM_LISTCTRLEX_CHECKCLICK ||
                message == WM_LISTCTRLEX_ENABLE) {
                auto* n = reinterpret_cast<CListCtrlExCellNotify*>(lParam);
                reports.push_back({message, n->row, n->column, n->value});
            } else {
                auto* p = reinterpret_cast<CListCtrlExCellPos*>(lParam);
                reports.push_back({message, p->row, p->column, 0});
            }
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

// EXPECT_EQ on whole vectors of reports needs this equality. The stream operator lets gtest print
// a mismatching report as {message: row, column, value}.
bool operator==(const Report& a, const Report& b) {
    return a.message == b.message && a.row == b.row && a.column == b.column && a.value == b.value;
}
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{" << r.message << ": " << r.row << ", " << r.column << ", " << r.value << "}";
}

class FoundFilesList : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("列表", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 420, 200);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        host.list = &list;
        // LVS_SINGLESEL keeps one selected row at a time, which the IsListRowSelected checks after
        // each click rely on.
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                CRect(5, 5, 700, 300), &host, 1005));
        const char* heads[] = {"文件名", "大小", "类型", "位置", "创建时间", "更改时间"};
        // Six columns, each 100 wide. The last argument is 1 only for column 0, the one the tests
        // find with type 1 and a working check box; the others get type 0.
        for (int i = 0; i < 6; ++i) list.InsertColumn(i, heads[i], 100, i == 0 ? 1 : 0);
        // The seventh column, narrower, brings the count to the 7 that GetColumnCount reports. It
        // makes 7 the first column out of range.
        list.InsertColumn(6, "状态", 50, 0);
        // Four rows, file0.txt to file3.txt, so rows 0 to 3 are valid and row 4 is the first one
        // out of range.
        for (int r = 0; r < 4; ++r) {
            CString name;
            name.Format("file%d.txt", r);
            list.InsertItem(r, name);
            list.SetItemText(r, 1, "12 KB");
            list.SetItemText(r, 2, "txt");
        }
        // Handles the messages queued by creation and insertion before a test runs.
        WindowDriver::PumpPending();
    }
    void TearDown() override {
        // Destroying the host also destroys its child list. AfxDeleteTempMaps then drops MFC's
        // temporary window wrappers made during the test.
        host.DestroyWindow();
        WindowDriver::PumpPending();
        AfxDeleteTempMaps();
    }
    CPoint CheckBoxCentre(int row, int column) {
        CRect box;
        EXPECT_TRUE(list.GetCheckBoxRect(row, column, box));
        return box.CenterPoint();
    }
    // The false argument makes it a left click; a right click passes true. The pump lets the
    // list's reports reach the host before the test reads them.
    void Click(CPoint at, UINT keys = 0) {
        WindowDriver::ClickAt(list.m_hWnd, at, false, keys);
        WindowDriver::PumpPending();
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    ListHost host;
    CListCtrlEx list;
};

TEST_F(FoundFilesList, CellStateAndTheReportsItSends) {
    EXPECT_FALSE(list.GetCellCheck(1, 0));
    EXPECT_TRUE(list.IsCellEnabled(1, 0));
    EXPECT_EQ(1, list.GetColumnType(0));
    EXPECT_EQ(0, list.GetColumnType(6));

    // The check on the check-box cell reports CHECK with value 1. The check on text column 1 is
    // neither stored nor reported. Disabling reports ENABLE with value 0, so exactly two reports
    // are expected.
    list.SetCellCheck(1, 0, TRUE);
    list.SetCellCheck(2, 1, TRUE);  // a text column stores no check
    list.SetCellEnabled(3, 0, FALSE);
    EXPECT_TRUE(list.GetCellCheck(1, 0));
    EXPECT_FALSE(list.GetCellCheck(2, 1));
    EXPECT_FALSE(list.IsCellEnabled(3, 0));
    // A cell outside rows 0 to 3 or columns 0 to 6 reads as disabled, not with the default of
    // enabled.
    EXPECT_FALSE(list.IsCellEnabled(4, 0)) << "row out of range";
    EXPECT_FALSE(list.IsCellEnabled(0, 7)) << "column out of range";
    EXPECT_FALSE(list.IsCellEnabled(-1, 0));
    const std::vector<Report> want = {{WM_LISTCTRLEX_CHECK, 1, 0, 1}, {WM_LISTCTRLEX_ENABLE, 3, 0, 0}};
    EXPECT_EQ(want, host.reports);

    // After the rows are gone, new rows start enabled and unchecked.
    EXPECT_TRUE(list.DeleteAllItems());
    for (int r = 0; r < 4; ++r) list.InsertItem(r, "again");
    EXPECT_FALSE(list.GetCellCheck(1, 0));
    EXPECT_TRUE(list.IsCellEnabled(3, 0));
}

TEST_F(FoundFilesList, CellAndCheckBoxGeometry) {
    CRect cell0, cell1, row, box;
    ASSERT_TRUE(list.GetCellRect(2, 0, cell0));
    ASSERT_TRUE(list.GetCellRect(2, 1, cell1));
    ASSERT_TRUE(list.GetRowRect(2, row));
    // Cells of one row sit side by side, and the row rect starts where column 0 starts.
    EXPECT_EQ(cell1.left, cell0.right) << "column 0 ends where column 1 starts";
    EXPECT_EQ(row.left, cell0.left);
    ASSERT_TRUE(list.GetCheckBoxRect(2, 0, box));
    // The check box starts 7 pixels into column 0 and at the cell's top. It is square, with a side
    // equal to the row height: for a 17-pixel row it spans left+7 to left+24.
    EXPECT_EQ(cell0.left + 7, box.left);
    EXPECT_EQ(cell0.Height(), box.Width());
    EXPECT_EQ(cell0.top, box.top);
    EXPECT_FALSE(list.GetCellRect(4, 0, cell0));
    EXPECT_EQ(7, list.GetColumnCount());
    EXPECT_EQ(LVCFMT_LEFT, list.GetColumnFormat(3));

    // A point 3 pixels right of and 2 below column 1's corner in row 2 maps to (2, 1). A point 200
    // pixels under the last row maps to -1 for both row and column.
    CListCtrlExCellPos pos = list.CellFromPoint(CPoint(cell1.left + 3, cell1.top + 2));
    EXPECT_EQ(2, pos.row);
    EXPECT_EQ(1, pos.column);
    pos = list.CellFromPoint(CPoint(cell1.left + 3, row.bottom + 200));
    EXPECT_EQ(-1, pos.row);
    EXPECT_EQ(-1, pos.column);
}

TEST_F(FoundFilesList, ClickInACheckBoxTogglesItAndReports) {
    // A click inside the box toggles the check and selects the row. It reports in this order:
    // CHECK with the new value, CHECKCLICK, then a plain CLICK.
    Click(CheckBoxCentre(1, 0));
    EXPECT_TRUE(list.GetCellCheck(1, 0));
    EXPECT_TRUE(WindowDriver::IsListRowSelected(list.m_hWnd, 1));
    std::vector<Report> want = {{WM_LISTCTRLEX_CHECK, 1, 0, 1},
                                {WM_LISTCTRLEX_CHECKCLICK, 1, 0, 1},
                                {WM_LISTCTRLEX_CLICK, 1, 0, 0}};
    EXPECT_EQ(want, host.reports);

    host.reports.clear();
    // The second click toggles back, and the same three reports now carry value 0.
    Click(CheckBoxCentre(1, 0));
    EXPECT_FALSE(list.GetCellCheck(1, 0));
    want = {{WM_LISTCTRLEX_CHECK, 1, 0, 0}, {WM_LISTCTRLEX_CHECKCLICK, 1, 0, 0}, {WM_LISTCTRLEX_CLICK, 1, 0, 0}};
    EXPECT_EQ(want, host.reports);

    // Outside the box: a plain click.
    host.reports.clear();
    CRect cell;
    list.GetCellRect(2, 0, cell);
    // 5 pixels from the right edge of column 0 is outside the box. The click still selects row 2
    // but only sends CLICK.
    Click(CPoint(cell.right - 5, cell.CenterPoint().y));
    EXPECT_FALSE(list.GetCellCheck(2, 0));
    want = {{WM_LISTCTRLEX_CLICK, 2, 0, 0}};
    EXPECT_EQ(want, host.reports);
    EXPECT_TRUE(WindowDriver::IsListRowSelected(list.m_hWnd, 2));
}

TEST_F(FoundFilesList, CheckBoxClickInATextColumnChangesNothingButReports) {
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    // Column 1 also has a check-box rect. A click inside it sends CHECKCLICK with value 0 and
    // CLICK, but no CHECK, and stores nothing.
    Click(CheckBoxCentre(2, 1));
    EXPECT_FALSE(list.GetCellCheck(2, 1));
    const std::vector<Report> want = {{WM_LISTCTRLEX_CHECKCLICK, 2, 1, 0}, {WM_LISTCTRLEX_CLICK, 2, 1, 0}};
    EXPECT_EQ(want, host.reports);
}

TEST_F(FoundFilesList, DisabledRowIgnoresClicksAndModifiersOnlySelect) {
    // Row 0 is selected and focused first, so the test can tell that the click on the disabled row
    // left the selection alone.
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SetCellEnabled(2, 0, FALSE);
    host.reports.clear();
    Click(CheckBoxCentre(2, 0));
    EXPECT_FALSE(list.GetCellCheck(2, 0));
    EXPECT_TRUE(host.reports.empty());
    EXPECT_FALSE(WindowDriver::IsListRowSelected(list.m_hWnd, 2)) << "not even a selection change";
    EXPECT_TRUE(WindowDriver::IsListRowSelected(list.m_hWnd, 0));

    // Shift and Control clicks on an enabled box only change the selection. They neither toggle
    // nor report.
    for (UINT keys : {static_cast<UINT>(MK_SHIFT), static_cast<UINT>(MK_CONTROL)}) {
        // Row -1 applies the state to every row, so all rows are deselected before each modified
        // click. Any selection seen afterwards comes from that click.
        list.SetItemState(-1, 0, LVIS_SELECTED);
        Click(CheckBoxCentre(1, 0), keys);
        EXPECT_FALSE(list.GetCellCheck(1, 0)) << keys;
        EXPECT_TRUE(host.reports.empty()) << keys;
        EXPECT_TRUE(WindowDriver::IsListRowSelected(list.m_hWnd, 1)) << keys;
    }
}

TEST_F(FoundFilesList, DoubleAndRightClicksArePosted) {
    CRect cell;
    list.GetCellRect(3, 2, cell);
    WindowDriver::DoubleClickAt(list.m_hWnd, cell.CenterPoint());
    WindowDriver::PumpPending();
    // Only the last report is compared, since the first click of the double click may report as
    // well.
    ASSERT_FALSE(host.reports.empty());
    EXPECT_EQ((Report{WM_LISTCTRLEX_DBLCLK, 3, 2, 0}), host.reports.back());

    host.reports.clear();
    WindowDriver::ClickAt(list.m_hWnd, cell.CenterPoint(), true);
    WindowDriver::PumpPending();
    const std::vector<Report> want = {{WM_LISTCTRLEX_RCLICK, 3, 2, 0}};
    EXPECT_EQ(want, host.reports);

    host.reports.clear();
    // With no rows left, the same point falls on no cell, so neither the right click nor the
    // double click reports.
    list.DeleteAllItems();
    WindowDriver::ClickAt(list.m_hWnd, cell.CenterPoint(), true);
    WindowDriver::DoubleClickAt(list.m_hWnd, cell.CenterPoint());
    WindowDriver::PumpPending();
    EXPECT_TRUE(host.reports.empty()) << "an empty list reports nothing";
}

// What the list paints for each cell.
class FoundFilesPaint : public FoundFilesList {
protected:
    tst::WindowImage Shot() {
        // Invalidate followed by UpdateWindow paints at once, so the capture shows the state just
        // set.
        list.Invalidate();
        list.UpdateWindow();
        return WindowDriver::Capture(list.m_hWnd);
    }
    // Counts exact matches only. A pixel blended at a glyph's edge does not count.
    static int Count(const tst::WindowImage& img, const CRect& rc, COLORREF colour) {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                if (img.At(x, y) == colour) ++n;
        return n;
    }
    // Leftmost column of `rc` holding a pixel of `colour`; -1 when none.
    // The first column holding ink: a pixel nearer `colour` than the white
    // paper, as the shades of a smoothed glyph's edge are.
    static int FirstColumnWith(const tst::WindowImage& img, const CRect& rc, COLORREF colour) {
        auto grey = [](COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; };
        for (int x = rc.left; x < rc.right; ++x)
            for (int y = rc.top; y < rc.bottom; ++y) {
                const COLORREF c = img.At(x, y);
                // The red-minus-green test rejects reddish pixels, such as the red image:
                // RGB(255,0,0) gives 255, far past 64. With black ink, white paper (grey 255)
                // fails the < 215 test, while a glyph edge of grey 128 passes.
                if (GetRValue(c) - GetGValue(c) < 64 && std::abs(grey(c) - grey(colour)) < 255 - 40) return x;
            }
        return -1;
    }
    // The capture covers the whole window; the cells are in client coordinates.
    CRect InShot(CRect rc) {
        CRect window;
        list.GetWindowRect(&window);
        CPoint origin(0, 0);
        list.ClientToScreen(&origin);
        rc.OffsetRect(origin.x - window.left, origin.y - window.top);
        return rc;
    }
};

TEST_F(FoundFilesPaint, CheckBoxesTicksAndDisabledRows) {
    // Row 0 is checked and enabled, row 1 unchecked, and row 2 checked but disabled. That gives
    // the three box looks compared below.
    list.SetCellCheck(0, 0, TRUE);
    list.SetCellCheck(2, 0, TRUE);
    list.SetCellEnabled(2, 0, FALSE);
    tst::WindowImage img = Shot();
    CRect box0, box1, box2;
    list.GetCheckBoxRect(0, 0, box0);
    list.GetCheckBoxRect(1, 0, box1);
    list.GetCheckBoxRect(2, 0, box2);
    box0 = InShot(box0);
    box1 = InShot(box1);
    box2 = InShot(box2);

    EXPECT_GT(Count(img, box0, 0x996633), 8) << "enabled frame";
    EXPECT_GT(Count(img, box0, 0x3333FF), 5) << "tick";
    EXPECT_GT(Count(img, box1, 0x996633), 8);
    EXPECT_EQ(0, Count(img, box1, 0x3333FF)) << "unchecked: no tick";
    // The disabled box shows neither the frame colour nor the tick colour, only pixels of
    // 0xC0C0C0.
    EXPECT_EQ(0, Count(img, box2, 0x996633)) << "disabled: grey frame";
    EXPECT_EQ(0, Count(img, box2, 0x3333FF)) << "disabled: grey tick";
    EXPECT_GT(Count(img, box2, 0xC0C0C0), 13);

    CRect text2;
    list.GetCellRect(2, 2, text2);
    CRect text1;
    list.GetCellRect(1, 2, text1);
    // Column 2 holds "txt" on every row. Only the disabled row paints it in 0x818181; row 1 uses
    // the window text colour.
    EXPECT_GT(Count(img, InShot(text2), 0x818181), 0) << "a disabled row's text is grey";
    EXPECT_EQ(0, Count(img, InShot(text1), 0x818181));
    EXPECT_GT(Count(img, InShot(text1), GetSysColor(COLOR_WINDOWTEXT)), 0);
}

TEST_F(FoundFilesPaint, TextStartsAfterTheImageOrThreePixelsIn) {
    CImageList images;
    // Builds a 16x16 image list holding one solid red image. The red canvas is copied into a
    // compatible bitmap, which Add places at index 0.
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24, 1, 1));
    CBitmap red;
    {
        tst::Canvas canvas(16, 16, RGB(255, 0, 0));
        red.CreateCompatibleBitmap(&canvas.dc, 16, 16);
        CDC copy;
        copy.CreateCompatibleDC(&canvas.dc);
        HGDIOBJ old = copy.SelectObject(static_cast<HGDIOBJ>(red.m_hObject));
        copy.BitBlt(0, 0, 16, 16, &canvas.dc, 0, 0, SRCCOPY);
        copy.SelectObject(old);
    }
    ASSERT_EQ(0, images.Add(&red, static_cast<CBitmap*>(nullptr)));
    list.SetImageList(&images, LVSIL_SMALL);
    list.SetCellImage(1, 2, 0);
    // Both cells hold "|||", so the first ink column is the left edge of a vertical stroke.
    list.SetItemText(1, 2, "|||");
    list.SetItemText(2, 2, "|||");
    tst::WindowImage img = Shot();

    CRect withImage, without;
    list.GetCellRect(1, 2, withImage);
    list.GetCellRect(2, 2, without);
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    const int start = FirstColumnWith(img, InShot(without), ink) - InShot(without).left;
    EXPECT_GE(start, 3);
    EXPECT_LE(start, 5) << "three pixels in, plus the glyph's own bearing";
    EXPECT_GT(Count(img, InShot(withImage), RGB(255, 0, 0)), 50) << "the image at the cell's left";
    CRect textArea = InShot(withImage);
    // Skips the square the image takes, as wide as the row is tall, so only text counts here.
    textArea.left += withImage.Height();  // right of the image's square
    const int startAfterImage = FirstColumnWith(img, textArea, ink) - InShot(withImage).left;
    // The image moves the text by exactly one row height. For example, with start 4 and a 17-pixel
    // row, the text starts at 21.
    EXPECT_EQ(start + withImage.Height(), startAfterImage);
    // The local image list is destroyed when the test ends, so the list is detached from it first.
    list.SetImageList(nullptr, LVSIL_SMALL);
}

// A text longer than its column ends in "..." 3 pixels before the next
// column, in the name column (after the check box) and in a text column
// alike; widened, the column shows the whole text.
TEST_F(FoundFilesPaint, LongTextsEndInAnEllipsisInsideTheirColumn) {
    const std::string name = "a very long file name of a holiday.jpg";
    list.SetItemText(1, 0, name.c_str());
    list.SetItemText(1, 2, name.c_str());
    auto cellOf = [&](int column) {
        CRect cell;
        EXPECT_TRUE(list.GetCellRect(1, column, cell));
        return InShot(cell);
    };
    // The last column of `rc` that holds ink, or -1.
    auto lastInk = [&](const tst::WindowImage& img, const CRect& rc) {
        // Scans from the right edge leftwards and returns the first column holding any ink.
        for (int x = rc.right - 1; x >= rc.left; --x)
            for (int y = rc.top; y < rc.bottom; ++y)
                if (tst::IsInk(img.At(x, y), GetSysColor(COLOR_WINDOW))) return x;
        return -1;
    };
    // What the cell reads, right of its check box (and the icon's place) in
    // the name column.
    auto readCell = [&](const tst::WindowImage& img, int column) {
        CRect text = cellOf(column);
        if (column == 0) {
            CRect box;
            EXPECT_TRUE(list.GetCheckBoxRect(1, 0, box));
            text.left = InShot(box).right + 15;
        }
        return tst::ReadText(img, text);
    };

    // Wide enough for some words: a reader needs them to read the cut text.
    list.SetColumnWidth(0, 170);
    list.SetColumnWidth(2, 150);
    tst::WindowImage img = Shot();
    // Saves an image for inspection; no assertion depends on it.
    WindowDriver::SaveScreenshot(list.m_hWnd, "found-files-long-names");
    for (int column : {0, 2}) {
        SCOPED_TRACE("column " + std::to_string(column));
        const CRect cell = cellOf(column);
        const int last = lastInk(img, cell);
        // The ink must reach past the cell's middle yet stop more than 3 pixels before the next
        // column.
        EXPECT_GT(last, cell.left + cell.Width() / 2) << "the cell shows little of the text";
        EXPECT_LT(last, cell.right - 3) << "the ink runs to the next column";
        const std::string read = readCell(img, column);
        ASSERT_GT(read.size(), 3u) << read;
        EXPECT_EQ("...", read.substr(read.size() - 3)) << read;
        // (The reader may lose a space between words.)
        auto letters = [](std::string text) {
            text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
            return text;
        };
        // rfind(x, 0) == 0 is a prefix test with spaces removed. For example, a read of "a very
        // long fi..." gives "averylongfi", which starts "averylongfilename...".
        EXPECT_EQ(0u, letters(name).rfind(letters(read.substr(0, read.size() - 3)), 0))
            << read << " is not the name's beginning";
    }

    // At 300 and 270 pixels the columns are wide enough for the whole name, so no ellipsis is
    // read.
    list.SetColumnWidth(0, 300);
    list.SetColumnWidth(2, 270);
    img = Shot();
    EXPECT_EQ(name, readCell(img, 0));
    EXPECT_EQ(name, readCell(img, 2));
}

} // namespace
