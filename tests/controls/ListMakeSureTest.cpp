// The progress list asks its parent for every cell it paints and draws what
// the parent answers; presses on rows without item text are ignored; the
// focus cell moves only with the parent's consent.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Globals.h"
#include "controls/ListMakeSure.h"
#include "platform/MessageBoxSeam.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// Answers the list's cell requests from `texts` and `boldAnswers`. It records every cell asked,
// the draw format per column, focus moves, cell clicks and header right clicks.
class CellHost : public CDialog {
public:
    std::map<std::pair<int, int>, std::string> texts;
    std::set<std::pair<int, int>> boldAnswers;  // cells the parent asks to be bold
    // Holds every (row, column) the list asked for. formatByColumn keeps the last drawFormat seen
    // for each column.
    std::set<std::pair<int, int>> asked;
    std::map<int, uint32_t> formatByColumn;
    std::vector<ListMakeSureFocusMove> moves;
    std::vector<ListMakeSureHit> clicks;
    std::vector<ListMakeSureHeaderClick> headerClicks;
    // A move requested to refuseColumn gets allow set to 0. A redirectTo of 0 or more overwrites
    // the requested column; -1 turns each off.
    int refuseColumn = -1;
    int redirectTo = -1;
    LRESULT parentFind = -2;  // answer to LVN_ODFINDITEM when the list leaves it to the parent
    int parentFinds = 0;
    HWND list = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_LISTMAKESURE_GETCELL: {
            // This list passes its window handle as wParam. The fixture stores it in `list` right
            // after creating the list.
            EXPECT_EQ(reinterpret_cast<WPARAM>(list), wParam);
            auto* cell = reinterpret_cast<CListMakeSureCell*>(lParam);
            EXPECT_TRUE(cell->text.IsEmpty()) << "the record comes reset";
            auto key = std::make_pair(cell->row, cell->column);
            asked.insert(key);
            formatByColumn[cell->column] = cell->drawFormat;
            auto it = texts.find(key);
            if (it != texts.end()) cell->text = it->second.c_str();
            if (boldAnswers.count(key)) cell->bold = 1;
            return 0;
        }
        case WM_LISTMAKESURE_FOCUSCOLUMN: {
            auto* move = reinterpret_cast<ListMakeSureFocusMove*>(lParam);
            moves.push_back(*move);
            // The refusal is tested against the column the list asked for, before any redirect
            // rewrites it.
            if (move->requested == refuseColumn) move->allow = 0;
            if (redirectTo >= 0) move->requested = redirectTo;
            return 0;
        }
        case WM_LISTMAKESURE_CELLCLICK:
            clicks.push_back(*reinterpret_cast<ListMakeSureHit*>(lParam));
            return 0;
        case WM_LISTMAKESURE_HEADERRCLICK:
            headerClicks.push_back(*reinterpret_cast<ListMakeSureHeaderClick*>(lParam));
            return 0;
        case WM_NOTIFY:
            if (reinterpret_cast<NMHDR*>(lParam)->code == LVN_ODFINDITEMA ||
                reinterpret_cast<NMHDR*>(lParam)->code == LVN_ODFINDITEMW) {
                // The dialog's default handling runs first. When parentFind is not -2, its value
                // replaces that result and is counted in parentFinds.
                LRESULT result = CDialog::WindowProc(message, wParam, lParam);
                if (parentFind != -2) {
                    ++parentFinds;
                    return parentFind;
                }
                return result;
            }
            break;
        default:
            break;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

class ProgressList : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("进度", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        // The global is set to -1 for each test and restored to 0 afterwards, so a test's bold row
        // does not carry over.
        g_nProgressBoldRow = -1;
    }
    void TearDown() override {
        host.DestroyWindow();
        WindowDriver::PumpPending();
        AfxDeleteTempMaps();
        g_nProgressBoldRow = 0;
    }
    // Both columns are 180 wide: column 0 left-aligned, column 1 right-aligned. Ordinary lists get
    // rows with empty item text; owner-data lists only get a row count.
    void MakeList(DWORD style, int rows) {
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | style, CRect(5, 5, 405, 305), &host,
                                1088));
        host.list = list.m_hWnd;
        list.InsertColumn(0, "Oper1", LVCFMT_LEFT, 180);
        list.InsertColumn(1, "Oper1", LVCFMT_RIGHT, 180);
        if (!(style & LVS_OWNERDATA))
            for (int r = 0; r < rows; ++r) list.InsertItem(r, "");
        else
            list.SetItemCount(rows);
    }
    tst::WindowImage Shot() {
        list.Invalidate();
        list.UpdateWindow();
        return WindowDriver::Capture(list.m_hWnd);
    }
    // Pixels of a cell that are not the window colour.
    int Ink(const tst::WindowImage& img, int row, int column) {
        CRect cell;
        EXPECT_TRUE(list.GetSubItemRect(row, column, LVIR_BOUNDS, cell));
        // For subitem 0, LVIR_BOUNDS gives the whole row, so the rect is cut to column 0's width.
        if (column == 0) cell.right = cell.left + list.GetColumnWidth(0);
        CRect window;
        list.GetWindowRect(&window);
        CPoint origin(0, 0);
        list.ClientToScreen(&origin);
        // Moves the cell from client coordinates into the capture, which starts at the window's
        // corner.
        cell.OffsetRect(origin.x - window.left, origin.y - window.top);
        int n = 0;
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x)
                if (img.At(x, y) != GetSysColor(COLOR_WINDOW)) ++n;
        return n;
    }
    CPoint CellCentre(int row, int column) {
        CRect cell;
        list.GetSubItemRect(row, column, LVIR_BOUNDS, cell);
        if (column == 0) cell.right = cell.left + list.GetColumnWidth(0);
        return cell.CenterPoint();
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    CellHost host;
    CListMakeSure list;
};

TEST_F(ProgressList, AsksForEveryCellAndPaintsTheAnswers) {
    MakeList(LVS_NOCOLUMNHEADER, 6);
    host.texts[{1, 0}] = "扫描文件系统";
    host.texts[{2, 1}] = "Hard disk 1";
    tst::WindowImage img = Shot();
    // One paint asks for all 6 by 2 cells, including those the host has no text for.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_TRUE(host.asked.count({r, c})) << r << ", " << c;
    EXPECT_EQ(0x8024u, host.formatByColumn[0]);
    // Column 1 gets the same format plus DT_RIGHT, taken from its LVCFMT_RIGHT alignment.
    EXPECT_EQ(0x8024u | DT_RIGHT, host.formatByColumn[1]) << "alignment from the column";
    EXPECT_GT(Ink(img, 1, 0), 20);
    EXPECT_GT(Ink(img, 2, 1), 20);
    // Row 3 has no answer, and neither has (1, 1) even though (1, 0) has. Both paint no ink.
    EXPECT_EQ(0, Ink(img, 3, 0)) << "an empty answer paints only the background";
    EXPECT_EQ(0, Ink(img, 1, 1));
    EXPECT_EQ(6, WindowDriver::ListRowCount(list.m_hWnd));
    // The painted text lives only in the host's map, so the list view itself reads "" for (1, 0).
    EXPECT_EQ("", WindowDriver::ListCellText(list.m_hWnd, 1, 0)) << "the list keeps no text of its own";
}

TEST_F(ProgressList, TheBoldRowIsTheListsToSay) {
    MakeList(LVS_NOCOLUMNHEADER, 5);
    // Rows 1 and 3 get the same text. The host asks for bold on row 3, yet the bolder row, with
    // more ink, follows g_nProgressBoldRow each time.
    for (int r : {1, 3}) host.texts[{r, 0}] = "WWWWWWWW";
    host.boldAnswers.insert({3, 0});
    g_nProgressBoldRow = 1;
    tst::WindowImage img = Shot();
    EXPECT_GT(Ink(img, 1, 0), Ink(img, 3, 0));
    g_nProgressBoldRow = 3;
    img = Shot();
    EXPECT_LT(Ink(img, 1, 0), Ink(img, 3, 0));
}

TEST_F(ProgressList, PressesOnRowsWithoutItemTextAreIgnored) {
    MakeList(LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS, 5);
    // Rows are created with empty item text. Neither the left click on (1, 0) nor the right click
    // on (1, 1) selects a row or reports a cell click.
    WindowDriver::ClickAt(list.m_hWnd, CellCentre(1, 0));
    WindowDriver::ClickAt(list.m_hWnd, CellCentre(1, 1), true);
    WindowDriver::PumpPending();
    EXPECT_EQ(0u, list.GetSelectedCount());
    EXPECT_TRUE(host.clicks.empty());

    // Once row 2 has item text, a click selects it.
    list.SetItemText(2, 0, "row");
    WindowDriver::ClickAt(list.m_hWnd, CellCentre(2, 0));
    WindowDriver::PumpPending();
    EXPECT_TRUE(WindowDriver::IsListRowSelected(list.m_hWnd, 2));

    // Below the last row: nothing.
    CRect last;
    list.GetItemRect(4, &last, LVIR_BOUNDS);
    // A click 20 pixels under the last row leaves row 2 selected.
    WindowDriver::ClickAt(list.m_hWnd, CPoint(20, last.bottom + 20));
    WindowDriver::PumpPending();
    EXPECT_TRUE(WindowDriver::IsListRowSelected(list.m_hWnd, 2));
}

TEST_F(ProgressList, FocusCellMovesWithTheParentsConsent) {
    MakeList(LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS, 4);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    for (int r = 0; r < 4; ++r) list.SetItemText(r, 0, "row");
    ASSERT_TRUE(list.IsFocusCellEnabled());
    ASSERT_EQ(0, list.GetFocusColumn());

    WindowDriver::ClickAt(list.m_hWnd, CellCentre(2, 1));
    // Waits for the cell-click report. By then the list has asked the host once to move the focus
    // from column 0 to 1, and the host allowed it.
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !host.clicks.empty(); }));
    ASSERT_EQ(1u, host.moves.size());
    EXPECT_EQ(0, host.moves[0].current);
    EXPECT_EQ(1, host.moves[0].requested);
    EXPECT_EQ(1, host.moves[0].allow);
    EXPECT_EQ(1, list.GetFocusColumn());
    EXPECT_EQ(2, host.clicks[0].row);
    EXPECT_EQ(1, host.clicks[0].column);

    // Refusing column 0 still lets the click on (1, 0) report, but the focus stays in column 1.
    host.refuseColumn = 0;
    WindowDriver::ClickAt(list.m_hWnd, CellCentre(1, 0));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.clicks.size() == 2; }));
    EXPECT_EQ(1, list.GetFocusColumn()) << "refused";

    host.refuseColumn = -1;
    // The click lands in column 1, but the host rewrites the request to 0, and the list takes 0.
    host.redirectTo = 0;
    WindowDriver::ClickAt(list.m_hWnd, CellCentre(3, 1));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.clicks.size() == 3; }));
    EXPECT_EQ(0, list.GetFocusColumn()) << "the column the parent chose";

    // With the focus cell off the parent is never asked.
    list.EnableFocusCell(false);
    host.moves.clear();
    WindowDriver::ClickAt(list.m_hWnd, CellCentre(2, 1));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.clicks.size() == 4; }));
    EXPECT_TRUE(host.moves.empty());
}

TEST_F(ProgressList, VirtualListTextsAndFindComeFromTheParent) {
    // Owner-data list: its 6 rows exist only as a count, and their column-0 texts come from the
    // host.
    MakeList(LVS_OWNERDATA, 6);
    const char* names[] = {"alpha", "beta", "Gamma", "delta", "gamma2", "epsilon"};
    for (int r = 0; r < 6; ++r) host.texts[{r, 0}] = names[r];
    EXPECT_EQ("Gamma", WindowDriver::ListCellText(list.m_hWnd, 2, 0));

    LVFINDINFOA find{};
    // Partial, case-ignored search for "GAM": rows 2 ("Gamma") and 4 ("gamma2") match. From -1 it
    // finds 2, from 3 it finds 4, and from 5 it wraps to 2.
    find.flags = LVFI_STRING | LVFI_PARTIAL;
    find.psz = "GAM";
    EXPECT_EQ(2, list.FindItem(&find, -1)) << "the first match, case ignored";
    EXPECT_EQ(4, list.FindItem(&find, 3)) << "from the start row on";
    EXPECT_EQ(2, list.FindItem(&find, 5)) << "past the end it goes on at row 0";
    find.psz = "zeta";
    EXPECT_EQ(-1, list.FindItem(&find, -1));

    // Column -2: the list leaves the search to its parent.
    list.SetFindColumn(-2);
    host.parentFind = 5;
    find.psz = "alp";
    EXPECT_EQ(5, list.FindItem(&find, -1));
    EXPECT_EQ(1, host.parentFinds);
}

TEST_F(ProgressList, HeaderRightClickNamesTheColumn) {
    MakeList(0, 3);
    HWND header = list.GetHeaderCtrl()->m_hWnd;
    RECT item1;
    // The right click hits the centre of header item 1. The report names column 1 and gives the
    // cursor in screen coordinates.
    ASSERT_TRUE(Header_GetItemRect(header, 1, &item1));
    CPoint at((item1.left + item1.right) / 2, (item1.top + item1.bottom) / 2);
    WindowDriver::ClickAt(header, at, true);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !host.headerClicks.empty(); }));
    EXPECT_EQ(1, host.headerClicks[0].column);
    CPoint screen = at;
    ::ClientToScreen(header, &screen);
    EXPECT_EQ(screen.x, host.headerClicks[0].cursor.x);
    EXPECT_EQ(screen.y, host.headerClicks[0].cursor.y);
}

TEST_F(ProgressList, EmptyListShowsItsEmptyText) {
    MakeList(LVS_NOCOLUMNHEADER, 0);
    list.SetEmptyText("没有文件");
    tst::WindowImage img = Shot();
    int ink = 0;
    // Counts window-text pixels across the whole capture except 2 pixels at each side. The empty
    // text must produce more than 10.
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 2; x < img.Width() - 2; ++x)
            if (img.At(x, y) == GetSysColor(COLOR_WINDOWTEXT)) ++ink;
    EXPECT_GT(ink, 10);
}

TEST(ProgressListStyle, WarnsAboutStylesItCannotServe) {
    std::vector<std::string> boxes;
    // Captures each message box as "caption|text" instead of showing it, and answers IDOK.
    plm::SetMessageBoxHandler([&](void*, const std::string& text, const std::string& caption, unsigned) {
        boxes.push_back(caption + "|" + text);
        return IDOK;
    });
    tst::DialogTemplate tmpl("x", WS_POPUP, 0, 0, 100, 100);
    // Three list views: icon view, report view with LVS_OWNERDRAWFIXED, and plain report view.
    // Each is still subclassed. The first two raise one warning each, the plain report view none,
    // so two are expected.
    tmpl.Add("SysListView32", "", 1, WS_CHILD | LVS_ICON, 0, 0, 50, 50);
    tmpl.Add("SysListView32", "", 2, WS_CHILD | LVS_REPORT | LVS_OWNERDRAWFIXED, 0, 0, 50, 50);
    tmpl.Add("SysListView32", "", 3, WS_CHILD | LVS_REPORT, 0, 0, 50, 50);
    CDialog host;
    ASSERT_TRUE(host.CreateIndirect(tmpl.Get()));
    CListMakeSure icon, ownerDraw, report;
    EXPECT_TRUE(icon.SubclassDlgItem(1, &host)) << "attached all the same";
    EXPECT_TRUE(ownerDraw.SubclassDlgItem(2, &host));
    EXPECT_TRUE(report.SubclassDlgItem(3, &host));
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("Why not report view?|You should only use CListMakeSure in report view. Please change!", boxes[0]);
    EXPECT_EQ("Error|ERROR : You should NOT set the LVS_OWNERDRAWFIXED style for your CListMakeSure in the resources",
              boxes[1]);
    host.DestroyWindow();
    AfxDeleteTempMaps();
}

} // namespace
