// The result-filter dialog: its defaults, how the choices enable and tick
// one another, what OK reports (sizes in bytes, dates in order) and what it
// refuses; and the size entries' reading that the filter dialogs share.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

#include "dialogs/DlgFilter.h"
#include "dialogs/FilterEntries.h"
#include "tests/common/Traps.h"
#include "tests/support/TextReader.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// Each case checks ReadKilobyteEntry's verdict and, for accepted text, its byte count, which is
// the entry times 1024. For example, "300" gives 307200 and "2097152" gives 2147483648, which
// needs more than 32 bits. A digit string too long for int64_t is accepted and capped at its
// maximum. Empty text reads as 0. A dot, letter, sign or leading space is refused.
TEST(FilterEntries, KilobyteEntriesReadAsBytes) {
    const struct {
        const char* text;
        bool ok;
        int64_t bytes;
    } cases[] = {
        {"", true, 0},
        {"0", true, 0},
        {"300", true, 307200},
        {"2097152", true, 2147483648ll},  // past 32 bits
        {"99999999999999999999999", true, std::numeric_limits<int64_t>::max()},
        {"1.5", false, 0},
        {"12a", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
    };
    for (const auto& c : cases) {
        // -7 is a value no accepted case expects, so an accepted read that left the output
        // unwritten fails the comparison; for refused text the output is not checked at all.
        int64_t bytes = -7;
        EXPECT_EQ(c.ok, ReadKilobyteEntry(c.text, &bytes)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.bytes, bytes) << c.text;
        }
    }
}

// Holds what GetFilter reports. The flags start at 9 and the sizes at -1, so a field that
// GetFilter leaves unwritten cannot pass for the 0 or 1 the tests expect.
struct Result {
    uint8_t on = 9, byExtension = 9, bySize = 9, byDate = 9;
    CString group, dateKind;
    int64_t smallest = -1, largest = -1;
    int fromYear = 0, toYear = 0, fromMonth = 0, toMonth = 0, fromDay = 0, toDay = 0;
};

// Runs after the modal loop has ended and fails the test if GetFilter returns false; the dialog
// object keeps the choices after its window is gone.
Result Read(const CDlgFilter& dlg) {
    Result r;
    EXPECT_TRUE(dlg.GetFilter(r.on, r.byExtension, r.bySize, r.byDate, r.group, r.dateKind, r.smallest, r.largest,
                              r.fromYear, r.toYear, r.fromMonth, r.toMonth, r.fromDay, r.toDay));
    return r;
}

// Used only inside RunModal scripts, while the dialog's controls exist as windows.
HWND Item(CDlgFilter& dlg, int id) { return dlg.GetDlgItem(id)->m_hWnd; }

// Only year, month and day are set and the other SYSTEMTIME fields stay zero; GDT_VALID marks the
// picker as holding a date rather than none.
void SetDate(HWND picker, int year, int month, int day) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
}

// Pumping after the click lets the dialog's handlers run before the next check reads the controls.
void Click(CDlgFilter& dlg, int id) {
    WindowDriver::ClickButton(Item(dlg, id));
    WindowDriver::PumpPending();
}

// The controls that the filter choice enables or disables as a group, including the three tick
// boxes themselves.
const int kCriteria[] = {IDC_FLT_FROM_DATE, IDC_FLT_TO_DATE,  IDC_FLT_MAX_SIZE, IDC_FLT_MIN_SIZE, IDC_FLT_EXT_GROUP,
                         IDC_FLT_DATE_KIND, IDC_FLT_BY_SIZE, IDC_FLT_BY_EXT,   IDC_FLT_BY_DATE};

// With no changes, OK reports filtering on, the extension filter on with the first of the 10
// groups, size and date off, both sizes 0, and today's date in both pickers; only some of the date
// fields are compared.
TEST(DlgFilter, OkWithoutChangesGivesTheDefaults) {
    CDlgFilter dlg;
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        EXPECT_EQ("筛选过滤", WindowDriver::Text(dlg.m_hWnd));
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_FILTER)));
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_BY_EXT)));
        EXPECT_FALSE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_BY_SIZE))) << "the initial \"0\" ticks nothing";
        EXPECT_TRUE(WindowDriver::IsEnabled(Item(dlg, IDC_FLT_EXT_GROUP)));
        for (int id : {IDC_FLT_MIN_SIZE, IDC_FLT_MAX_SIZE, IDC_FLT_DATE_KIND, IDC_FLT_FROM_DATE, IDC_FLT_TO_DATE})
            EXPECT_FALSE(WindowDriver::IsEnabled(Item(dlg, id))) << id;
        // Ten extension groups and three date kinds are loaded when the dialog opens.
        EXPECT_EQ(10, SendMessageA(Item(dlg, IDC_FLT_EXT_GROUP), CB_GETCOUNT, 0, 0));
        EXPECT_EQ(3, SendMessageA(Item(dlg, IDC_FLT_DATE_KIND), CB_GETCOUNT, 0, 0));
        EXPECT_EQ("0", WindowDriver::Text(Item(dlg, IDC_FLT_MIN_SIZE)));
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "result_filter_dialog");
        Click(dlg, IDOK);
    });
    // ASSERT rather than EXPECT, so Read only runs when OK ended the dialog.
    ASSERT_EQ(IDOK, result);
    const Result r = Read(dlg);
    SYSTEMTIME today{};
    GetLocalTime(&today);
    EXPECT_EQ(1, r.on);
    EXPECT_EQ(1, r.byExtension);
    EXPECT_EQ(0, r.bySize);
    EXPECT_EQ(0, r.byDate);
    EXPECT_STREQ("*.cur,*.ico,*.emf,*.wmf,*.tif", r.group.GetString());
    EXPECT_STREQ("Created time", r.dateKind.GetString());
    EXPECT_EQ(0, r.smallest);
    EXPECT_EQ(0, r.largest);
    EXPECT_EQ(today.wYear, r.fromYear);
    EXPECT_EQ(today.wMonth, r.toMonth);
    EXPECT_EQ(today.wDay, r.toDay);
}

// The date row as a user reads it: each date kind whole in the closed list
// ("Created time", not "Created tin"), the dates whole in their pickers, and
// no control of the row over another or past the dialog.
TEST(DlgFilter, DateRowShowsEveryKindAndDateWhole) {
    CDlgFilter dlg;
    WindowDriver::RunModal(dlg, [&] {
        // The date row starts disabled, as the defaults test shows; ticking its box enables it so
        // it is drawn as in use.
        Click(dlg, IDC_FLT_BY_DATE);
        ASSERT_TRUE(WindowDriver::IsEnabled(Item(dlg, IDC_FLT_DATE_KIND)));
        // Gives a control's window rectangle in dialog client coordinates; MapWindowPoints treats
        // the RECT as its two corner POINTs.
        auto place = [&](HWND wnd) {
            RECT r{};
            GetWindowRect(wnd, &r);
            MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        HWND kind = Item(dlg, IDC_FLT_DATE_KIND), from = Item(dlg, IDC_FLT_FROM_DATE), to = Item(dlg, IDC_FLT_TO_DATE);
        HWND between = nullptr;
        // The label between the two pickers has no id used here, so it is found by walking the
        // dialog's children and matching its text.
        for (HWND child = GetWindow(dlg.m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (WindowDriver::Text(child) == "到") between = child;
        ASSERT_NE(nullptr, between);
        RECT client{};
        GetClientRect(dlg.m_hWnd, &client);
        const RECT k = place(kind), f = place(from), b = place(between), t = place(to);
        // The kind list, from picker, label and to picker must run left to right without overlap,
        // and the last must end inside the client area.
        EXPECT_LE(k.right, f.left);
        EXPECT_LE(f.right, b.left);
        EXPECT_LE(b.right, t.left);
        EXPECT_LE(t.right, client.right);

        // The field of a closed list or picker: inside its sunken edge, left of its button.
        auto field = [](HWND wnd) {
            RECT r{};
            GetWindowRect(wnd, &r);
            // The inset is twice SM_CXEDGE on each side, and the right side also loses a
            // scroll-bar width for the drop button. For example, with an edge of 2, a scroll width
            // of 17 and a 120×21 control, the field is {4, 4, 99, 17} in the control's own window
            // coordinates.
            const int edge = 2 * GetSystemMetrics(SM_CXEDGE);
            return RECT{edge, edge, r.right - r.left - GetSystemMetrics(SM_CXVSCROLL) - edge, r.bottom - r.top - edge};
        };
        // Each of the three kinds is selected in turn, and the text read from the captured pixels
        // must match the control's text.
        for (int i = 0; i < 3; ++i) {
            SendMessageA(kind, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            // Read without regard to case: the reader takes this font's "t" for a "T" at times.
            auto lower = [](std::string text) {
                for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return text;
            };
            const std::string text = WindowDriver::Text(kind);
            EXPECT_EQ(lower(text), lower(tst::ReadText(WindowDriver::Capture(kind), field(kind))));
        }
        // Digits the reader tells apart in this font (it takes 4 for 3, 8 for 6, 3 for 5).
        SetDate(from, 2025, 12, 21);
        SetDate(to, 2025, 12, 22);
        // The pickers are repainted before the capture reads them.
        WindowDriver::PumpPending();
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "result_filter_date_row");
        EXPECT_EQ("2025/12/21", tst::ReadText(WindowDriver::Capture(from), field(from)));
        EXPECT_EQ("2025/12/22", tst::ReadText(WindowDriver::Capture(to), field(to)));
        // The script ends the dialog itself, and RunModal's result is not checked here.
        dlg.EndDialog(IDCANCEL);
    });
}

// "过滤" enables every criterion whatever its box says; typing a size ticks
// the size box, closing the date kind list or a calendar the date box.
TEST(DlgFilter, FilterChoiceEnablesAllAndEntriesTickTheirBoxes) {
    CDlgFilter dlg;
    WindowDriver::RunModal(dlg, [&] {
        // With IDC_FLT_ALL chosen, every criterion is disabled, including the tick boxes.
        Click(dlg, IDC_FLT_ALL);
        for (int id : kCriteria) EXPECT_FALSE(WindowDriver::IsEnabled(Item(dlg, id))) << id;
        Click(dlg, IDC_FLT_FILTER);
        for (int id : kCriteria) EXPECT_TRUE(WindowDriver::IsEnabled(Item(dlg, id))) << id;

        // SetWindowTextA on an edit control sends EN_CHANGE to the dialog before returning, so the
        // size box is already ticked when the next line checks it.
        SetWindowTextA(Item(dlg, IDC_FLT_MAX_SIZE), "5");
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_BY_SIZE)));
        // Clicking the ticked box unticks it, and that also disables the size entries.
        Click(dlg, IDC_FLT_BY_SIZE);
        EXPECT_FALSE(WindowDriver::IsEnabled(Item(dlg, IDC_FLT_MIN_SIZE)));

        // Sent the way the combo box would send it when its list closes: the id and CBN_CLOSEUP in
        // wParam, the combo's handle in lParam.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FLT_DATE_KIND, CBN_CLOSEUP),
                        reinterpret_cast<LPARAM>(Item(dlg, IDC_FLT_DATE_KIND)));
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_BY_DATE)));
        Click(dlg, IDC_FLT_BY_DATE);
        EXPECT_FALSE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_BY_DATE)));
        EXPECT_FALSE(WindowDriver::IsEnabled(Item(dlg, IDC_FLT_FROM_DATE)));
        // The NMHDR fields are hwndFrom, idFrom and code; DTN_CLOSEUP is cast because it is
        // defined as a negative value.
        NMHDR closeUp{Item(dlg, IDC_FLT_TO_DATE), IDC_FLT_TO_DATE, static_cast<UINT>(DTN_CLOSEUP)};
        dlg.SendMessage(WM_NOTIFY, IDC_FLT_TO_DATE, reinterpret_cast<LPARAM>(&closeUp));
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_BY_DATE)));

        Click(dlg, IDC_FLT_BY_EXT);
        EXPECT_FALSE(WindowDriver::IsEnabled(Item(dlg, IDC_FLT_EXT_GROUP)));
        // Escape, Enter and the arrows do not end the dialog.
        for (UINT key : {VK_ESCAPE, VK_RETURN, VK_UP, VK_DOWN}) WindowDriver::PressKey(Item(dlg, IDC_FLT_MIN_SIZE), key);
        // Pumping lets any close that the keys might have posted run before visibility is checked.
        WindowDriver::PumpPending();
        EXPECT_TRUE(dlg.IsWindowVisible());
        Click(dlg, IDCANCEL);
    });
}

TEST(DlgFilter, OkReportsTheChoicesWithSizesInBytesAndDatesInOrder) {
    // Sizes are given as kilobyte text, and the expected bytes as low and high. Dates are given as
    // entered and as expected back.
    const struct {
        const char* smallest;
        const char* largest;
        int64_t bytesLow, bytesHigh;
        int from[3], to[3];      // as entered
        int wantFrom[3], wantTo[3];
    } cases[] = {
        {"300", "2", 2048, 307200, {2011, 6, 1}, {2009, 1, 1}, {2009, 1, 1}, {2011, 6, 1}},
        {"", "3000000", 0, 3072000000ll, {2010, 12, 1}, {2010, 1, 31}, {2010, 12, 1}, {2010, 1, 31}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh dialog so that no choice carries over.
        CDlgFilter dlg;
        const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
            // CB_SELECTSTRING with -1 searches the whole list and selects the first item that
            // begins with the given text.
            SendMessageA(Item(dlg, IDC_FLT_EXT_GROUP), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("*.zip,*.rar,*.cab,*.jar"));
            SendMessageA(Item(dlg, IDC_FLT_DATE_KIND), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>("Last access time"));
            // Only the date box is clicked; typing into the size entries ticks the size box, which
            // is why bySize is expected to be 1.
            Click(dlg, IDC_FLT_BY_DATE);
            SetWindowTextA(Item(dlg, IDC_FLT_MIN_SIZE), c.smallest);
            SetWindowTextA(Item(dlg, IDC_FLT_MAX_SIZE), c.largest);
            SetDate(Item(dlg, IDC_FLT_FROM_DATE), c.from[0], c.from[1], c.from[2]);
            SetDate(Item(dlg, IDC_FLT_TO_DATE), c.to[0], c.to[1], c.to[2]);
            Click(dlg, IDOK);
        });
        ASSERT_EQ(IDOK, result);
        const Result r = Read(dlg);
        EXPECT_EQ(1, r.bySize);
        EXPECT_EQ(1, r.byDate);
        EXPECT_STREQ("*.zip,*.rar,*.cab,*.jar", r.group.GetString());
        EXPECT_STREQ("Last access time", r.dateKind.GetString());
        EXPECT_EQ(c.bytesLow, r.smallest) << c.smallest;
        EXPECT_EQ(c.bytesHigh, r.largest) << c.largest;
        EXPECT_EQ(c.wantFrom[0], r.fromYear);
        EXPECT_EQ(c.wantFrom[1], r.fromMonth);
        EXPECT_EQ(c.wantFrom[2], r.fromDay);
        EXPECT_EQ(c.wantTo[0], r.toYear);
        EXPECT_EQ(c.wantTo[1], r.toMonth);
        EXPECT_EQ(c.wantTo[2], r.toDay);
    }
}

// A size that is not all digits is refused, also with the size box clear;
// "不过滤" turns filtering off and keeps the criteria's values.
TEST(DlgFilter, BadSizeIsRefusedAndNoFilterReportsFilteringOff) {
    CDlgFilter dlg;
    // Collects the message boxes raised while it exists, so their text, caption and icon can be
    // checked.
    tst::BoxRecorder boxes(IDOK);
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // "1.5" is refused on OK even after the size box is unticked.
        SetWindowTextA(Item(dlg, IDC_FLT_MIN_SIZE), "1.5");
        Click(dlg, IDC_FLT_BY_SIZE);  // clears the box the typing ticked
        ASSERT_FALSE(WindowDriver::IsChecked(Item(dlg, IDC_FLT_BY_SIZE)));
        Click(dlg, IDOK);
        // A refused OK leaves the dialog open, and exactly one error box is shown.
        EXPECT_TRUE(dlg.IsWindowVisible());
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ("Invalid file size format.", boxes.Boxes()[0].text);
        EXPECT_EQ("Error", boxes.Boxes()[0].caption);
        // MB_ICONMASK keeps only the icon bits of the box's type.
        EXPECT_EQ(unsigned(MB_ICONSTOP), boxes.Boxes()[0].type & MB_ICONMASK);

        // Typing "7" ticks the size box again; IDC_FLT_ALL then turns filtering off without
        // clearing any criterion.
        SetWindowTextA(Item(dlg, IDC_FLT_MIN_SIZE), "7");
        Click(dlg, IDC_FLT_ALL);
        Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, result);
    const Result r = Read(dlg);
    EXPECT_EQ(0, r.on);
    EXPECT_EQ(1, r.byExtension);
    EXPECT_EQ(1, r.bySize) << "the typing ticked it again";
    // The entry of 7 is 7168 bytes and the other size entry still reads 0, so the pair comes back
    // ordered: smallest 0, largest 7168.
    EXPECT_EQ(0, r.smallest);
    EXPECT_EQ(7168, r.largest);
}

} // namespace
