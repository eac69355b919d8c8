// The search filter dialog: it shows the settings it is given, writes them
// only on a confirmed OK (sizes in KB as bytes, the two dates in order, the
// extension lines as slots) and leaves them untouched when closed.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "dialogs/DLGSerchFilter.h"
#include "engine/ScanFilter.h"
#include "res/resource.h"
#include "tests/common/Traps.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

class SearchFilter : public ::testing::Test {
protected:
    void SetUp() override { SetScanFilterDefaults(); }
    void TearDown() override { SetScanFilterDefaults(); }

    static HWND Item(CDialog& dlg, int id) { return dlg.GetDlgItem(id)->m_hWnd; }
    static void SetText(CDialog& dlg, int id, const std::string& text) { SetWindowTextA(Item(dlg, id), text.c_str()); }
    static void SetDate(CDialog& dlg, int id, int year, int month, int day) {
        SYSTEMTIME t{};
        t.wYear = static_cast<WORD>(year), t.wMonth = static_cast<WORD>(month), t.wDay = static_cast<WORD>(day);
        SendMessageA(Item(dlg, id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
    }
    static std::vector<std::string> PressOk(CDialog& dlg) {
        tst::BoxRecorder boxes(IDOK);
        WindowDriver::ClickButton(Item(dlg, IDOK));
        WindowDriver::PumpPending();
        std::vector<std::string> texts;
        for (const auto& b : boxes.Boxes()) texts.push_back(b.text);
        return texts;
    }
    // Runs the dialog on `settings` (the record itself when null).
    static INT_PTR Run(ScanFilterSettings* settings, const std::function<void(CDialog&)>& script) {
        CDLGSerchFilter dlg(nullptr, settings);
        return WindowDriver::RunModal(dlg, [&] { script(dlg); });
    }
};

// The dialog shows the slots as they stand and the other settings; closing
// it changes nothing at all.
TEST_F(SearchFilter, ShowsTheSettingsAndTheCloseBoxKeepsThem) {
    ScanFilterSettings s = ScanFilterSettings::Defaults();
    s.bySize = true;
    s.minSize = 2048;
    s.maxSize = 10240;
    s.byDate = true;
    s.dateKind = 1;
    s.fromYear = 2010, s.fromMonth = 3, s.fromDay = 15;
    s.toYear = 2012, s.toMonth = 5, s.toDay = 1;
    s.Apply();
    const INT_PTR result = Run(nullptr, [](CDialog& dlg) {
        const std::string list = WindowDriver::Text(Item(dlg, IDC_SF_EXTENSIONS));
        EXPECT_EQ(0u, list.find("jpg\r\npng\r\nbmp"));
        EXPECT_NE(std::string::npos, list.find("\r\ncdr\r\ntxt\r\nexe"));
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_SF_LISTED_FILES)));
        EXPECT_TRUE(WindowDriver::IsChecked(Item(dlg, IDC_SF_BY_SIZE)));
        EXPECT_TRUE(WindowDriver::IsEnabled(Item(dlg, IDC_SF_MIN_SIZE)));
        EXPECT_EQ("2", WindowDriver::Text(Item(dlg, IDC_SF_MIN_SIZE)));
        EXPECT_EQ("10", WindowDriver::Text(Item(dlg, IDC_SF_MAX_SIZE)));
        EXPECT_EQ("Modified time", WindowDriver::Text(Item(dlg, IDC_SF_DATE_KIND)));
        EXPECT_TRUE(WindowDriver::IsEnabled(Item(dlg, IDC_SF_FROM_DATE)));
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "search_filter");
        SetText(dlg, IDC_SF_EXTENSIONS, "zip");
        WindowDriver::ClickButton(Item(dlg, IDC_SF_ALL_FILES));
        dlg.PostMessage(WM_CLOSE);
        WindowDriver::PumpPending();
    });
    EXPECT_EQ(IDCANCEL, result);
    const ScanFilterSettings now = ScanFilterSettings::Current();
    EXPECT_EQ(0, std::memcmp(&s, &now, sizeof s)) << "nothing changed";
}

// OK: the sizes in order and in bytes, the dates swapped whole when given the
// wrong way round, the switches, the date kind and the lines as slots.
TEST_F(SearchFilter, OkStoresEverything) {
    ScanFilterSettings s = ScanFilterSettings::Defaults();
    const INT_PTR result = Run(&s, [](CDialog& dlg) {
        WindowDriver::ClickButton(Item(dlg, IDC_SF_BY_SIZE));
        WindowDriver::ClickButton(Item(dlg, IDC_SF_BY_DATE));
        WindowDriver::ClickButton(Item(dlg, IDC_SF_ALL_FILES));
        WindowDriver::PumpPending();
        EXPECT_FALSE(WindowDriver::IsEnabled(Item(dlg, IDC_SF_EXTENSIONS)));
        SetText(dlg, IDC_SF_MIN_SIZE, "100");
        SetText(dlg, IDC_SF_MAX_SIZE, "20");
        SetDate(dlg, IDC_SF_FROM_DATE, 2012, 5, 1);
        SetDate(dlg, IDC_SF_TO_DATE, 2012, 3, 15);
        SendMessageA(Item(dlg, IDC_SF_DATE_KIND), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>("Modified time"));
        std::string lines = "jpeg\r\nabcdefg\r\n\r\n*.Doc \r\n.txt";
        for (int i = 5; i < 22; ++i) lines += "\r\nx" + std::to_string(i);
        SetText(dlg, IDC_SF_EXTENSIONS, lines);
        EXPECT_TRUE(PressOk(dlg).empty());
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(20u * 1024, s.minSize);
    EXPECT_EQ(100u * 1024, s.maxSize);
    EXPECT_TRUE(s.bySize);
    EXPECT_TRUE(s.byDate);
    EXPECT_FALSE(s.byExt);
    EXPECT_EQ(1, s.dateKind);
    EXPECT_EQ((std::vector<int>{2012, 3, 15, 2012, 5, 1}),
              (std::vector<int>{s.fromYear, s.fromMonth, s.fromDay, s.toYear, s.toMonth, s.toDay}));
    const char* expected[kFilterExtSlots] = {"jpeg", "abcde", "",    "Doc", "txt", "x5",  "x6",  "x7",  "x8",  "x9",
                                             "x10",  "x11",   "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19"};
    for (int i = 0; i < kFilterExtSlots; ++i) EXPECT_STREQ(expected[i], s.ext[i]) << i;
    EXPECT_TRUE(g_bFilterByExt) << "the record itself is not touched";
}

// Size entries: digits only while the size test is on; an entry whose bytes
// do not fit is refused like a wrong one; both zero is refused; with the
// test off the entries are taken for what their digits give.
TEST_F(SearchFilter, SizeEntries) {
    struct Case {
        bool bySize;
        std::string min, max;
        std::string box;
        uint64_t minBytes, maxBytes;
    };
    const Case cases[] = {
        {true, "12a", "5", "Invalid file size format.", 0, 0},
        {true, "9007199254740992", "1", "Invalid file size format.", 0, 0},
        {true, "", "", "Size of the file can not be zero.", 0, 0},
        {true, "0", "0", "Size of the file can not be zero.", 0, 0},
        {true, "0", "5", "", 0, 5 * 1024},
        {true, "9007199254740991", "1", "", 1024, 9007199254740991ull * 1024},
        {false, "12a", "", "", 0, 0},
        {false, "", "12", "", 0, 12 * 1024},
    };
    for (const Case& c : cases) {
        ScanFilterSettings s = ScanFilterSettings::Defaults();
        const INT_PTR result = Run(&s, [&](CDialog& dlg) {
            if (c.bySize) WindowDriver::ClickButton(Item(dlg, IDC_SF_BY_SIZE));
            WindowDriver::PumpPending();
            SetText(dlg, IDC_SF_MIN_SIZE, c.min);
            SetText(dlg, IDC_SF_MAX_SIZE, c.max);
            const std::vector<std::string> boxes = PressOk(dlg);
            EXPECT_EQ(c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}, boxes)
                << c.min << ".." << c.max;
            if (!c.box.empty()) dlg.PostMessage(WM_CLOSE);
            WindowDriver::PumpPending();
        });
        EXPECT_EQ(c.box.empty() ? IDOK : IDCANCEL, result) << c.min;
        EXPECT_EQ(c.minBytes, s.minSize) << c.min;
        EXPECT_EQ(c.maxBytes, s.maxSize) << c.min;
        EXPECT_EQ(c.box.empty() && c.bySize, s.bySize) << c.min;
    }
}

} // namespace
