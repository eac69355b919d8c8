// The scan-mode buttons and the check label's box: the three faces and their
// rounded frame, caption and icon placement, the disabled look, check-box
// icons, and the repaint request when the mouse leaves.
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "controls/ButtonST/BtnSTtab.h"
#include "res/resource.h"
#include "tests/controls/BtnSTTestHost.h"

using btntest::BandColour;
using btntest::BoxOf;
using btntest::Probe;
using tst::WindowDriver;
using BtnSTtabHost = btntest::HostTest;

namespace {

using btntest::kFrame;
using btntest::kUntouched;
using btntest::kWhite;

// One face per state: u1 and u2 are the start and end colours of the upper band, w1 and w2 those
// of the lower band, as passed to BandColour.
struct FaceCase {
    const char* name;
    bool hover;
    BYTE selected;
    COLORREF u1, u2, w1, w2;
};

// Hover looks the same whether or not the button is selected; the selected face differs from it
// only in the upper band's first colour, and the normal face in all four colours.
const FaceCase kFaces[] = {
    {"hover", true, 0, 0xFBF3E6, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6},
    {"hover over the selected one", true, 1, 0xFBF3E6, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6},
    {"selected", false, 1, 0xF6E8CD, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6},
    {"normal", false, 0, 0xF0F0F0, 0xFFFCF8, 0xF7F1F0, 0xE5E1E1},
};

// As the main window sets up each scan-mode button.
void ConfigureLikeTheMainWindow(CBtnSTtab& b, const char* tip) {
    b.SetTabStyle(0);
    b.SetFlat(TRUE);
    b.DrawBorder(FALSE);
    b.SetBtnCursor(IDC_CURSOR_HAND);
    b.SetTooltipText(tip);
    // The lit and idle caption colours; the caption test below tells the states apart by them.
    b.SetColor(CBtnSTBase::kTextLit, 0x505050);
    b.SetColor(CBtnSTBase::kTextIdle, 0x3C3C3C);
}

TEST_F(BtnSTtabHost, ThreeFacesInOneRoundedFrame) {
    Probe<CBtnSTtab> b;
    Open(b, BS_PUSHBUTTON, 100, 74);
    ConfigureLikeTheMainWindow(b, "搜索所有的文件");
    for (const FaceCase& f : kFaces) {
        SCOPED_TRACE(f.name);
        b.m_bHover = f.hover ? TRUE : FALSE;
        b.SetSelected(f.selected);
        // Prefilled with kUntouched, so the corner pixels the frame skips can be told from painted
        // ones.
        tst::Canvas c(100, 74, kUntouched);
        b.Paint(c);
        // Upper band (2, 2, 98, 37), lower band (2, 37, 98, 72).
        for (int y = 3; y < 71; ++y) {
            // The bands split at row 74 / 2 = 37: rows above it take the upper face colours, rows
            // from 37 the lower ones.
            const COLORREF want = y < 37 ? BandColour(f.u1, f.u2, 2, 37, y) : BandColour(f.w1, f.w2, 37, 72, y);
            // x steps through 3, 34, 65 and 96: four columns across the bands.
            for (int x = 3; x < 97; x += 31) ASSERT_EQ(want, c.At(x, y)) << x << "," << y;
        }
        // Frame lines stop two pixels before each corner.
        for (int x = 2; x <= 97; ++x) {
            // The outer frame runs on rows 0 and 73 and the white inner line on rows 1 and 72,
            // both from x = 2 to 97.
            ASSERT_EQ(kFrame, c.At(x, 0)) << x;
            ASSERT_EQ(kFrame, c.At(x, 73)) << x;
            ASSERT_EQ(kWhite, c.At(x, 1)) << x;
            ASSERT_EQ(kWhite, c.At(x, 72)) << x;
        }
        for (int y = 2; y <= 71; ++y) {
            ASSERT_EQ(kFrame, c.At(0, y)) << y;
            ASSERT_EQ(kFrame, c.At(99, y)) << y;
            ASSERT_EQ(kWhite, c.At(1, y)) << y;
            ASSERT_EQ(kWhite, c.At(98, y)) << y;
        }
        // The frame turns each corner diagonally through (1, 1) and its mirrors, while the white
        // line turns through (2, 2).
        for (POINT p : {POINT{1, 1}, POINT{98, 1}, POINT{1, 72}, POINT{98, 72}}) EXPECT_EQ(kFrame, c.At(p.x, p.y));
        for (POINT p : {POINT{2, 2}, POINT{97, 2}, POINT{2, 71}, POINT{97, 71}}) EXPECT_EQ(kWhite, c.At(p.x, p.y));
        // The outermost corner pixels keep kUntouched: the frame is rounded, not square.
        for (POINT p : {POINT{0, 0}, POINT{1, 0}, POINT{0, 1}, POINT{99, 73}, POINT{98, 73}, POINT{99, 72}})
            EXPECT_EQ(kUntouched, c.At(p.x, p.y)) << "rounded corner " << p.x << "," << p.y;
    }
}

// With an odd height of 101 the split falls at 101 / 2 = 50, and the lower band ends at row 99,
// two above the bottom.
TEST_F(BtnSTtabHost, BandsSplitAtHalfTheHeight) {
    Probe<CBtnSTtab> b;
    Open(b, BS_PUSHBUTTON, 100, 101);
    b.DrawBorder(FALSE);
    tst::Canvas c(100, 101);
    b.Paint(c);
    EXPECT_EQ(0xF0F0F0u, c.At(50, 49)) << "bottom row of the upper band: its first colour";
    EXPECT_EQ(BandColour(0xF7F1F0, 0xE5E1E1, 50, 99, 50), c.At(50, 50));
    EXPECT_EQ(0xF7F1F0u, c.At(50, 98));
}

TEST_F(BtnSTtabHost, MouseOverChangesOnlyWhatItsFaceChanges) {
    Probe<CBtnSTtab> b;
    Open(b, BS_PUSHBUTTON, 100, 74);
    b.DrawBorder(FALSE);
    // Paints into a fresh canvas each time; Canvas cannot be copied, so it comes back in a
    // unique_ptr.
    auto paint = [&](bool hover, BYTE selected) {
        auto c = std::make_unique<tst::Canvas>(100, 74);
        b.m_bHover = hover ? TRUE : FALSE;
        b.SetSelected(selected);
        b.Paint(*c);
        return c;
    };
    // Selected -> hover: only the upper band changes.
    auto selected = paint(false, 1);
    auto selectedHover = paint(true, 1);
    int upper = 0, elsewhere = 0;
    for (int y = 0; y < 74; ++y)
        for (int x = 0; x < 100; ++x)
            if (selected->At(x, y) != selectedHover->At(x, y))
                (y >= 2 && y < 37 && x >= 2 && x < 98 ? upper : elsewhere)++;
    EXPECT_GT(upper, 0);
    EXPECT_EQ(0, elsewhere);
    // Normal -> hover: both bands change.
    auto normal = paint(false, 0);
    auto normalHover = paint(true, 0);
    // Rows 20 and 60 lie in the upper and lower bands of a 74-pixel button.
    EXPECT_NE(normal->At(50, 20), normalHover->At(50, 20));
    EXPECT_NE(normal->At(50, 60), normalHover->At(50, 60));
}

TEST_F(BtnSTtabHost, SelectingAloneDoesNotRepaintAndTransparencyChangesNothing) {
    Probe<CBtnSTtab> b;
    Open(b, BS_PUSHBUTTON, 100, 30);
    WindowDriver::PumpPending();
    b.ValidateRect(nullptr);
    // SetSelected answers 1 and leaves no update region, so the new face appears only at the next
    // paint.
    EXPECT_EQ(1u, b.SetSelected(1));
    EXPECT_FALSE(b.GetUpdateRect(nullptr));
    EXPECT_EQ(1u, b.SetTabStyle(3));

    tst::Canvas before(100, 30);
    b.Paint(before);
    // DrawTransparent(TRUE) leaves every pixel as it was: the tab faces paint their bands either
    // way.
    b.DrawTransparent(TRUE);
    tst::Canvas after(100, 30);
    b.Paint(after);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(before.At(x, y), after.At(x, y)) << x << "," << y;
}

// Not used by this class's own drawing; the faces derived from it fill with it.
TEST_F(BtnSTtabHost, BackgroundPainterFillsWithTheSlotOfTheState) {
    Probe<CBtnSTtab> b;
    Open(b, BS_PUSHBUTTON, 40, 20);
    b.SetColor(CBtnSTBase::kBackLit, 0x0000AA);
    b.SetColor(CBtnSTBase::kBackIdle, 0x00AA00);
    b.SetColor(CBtnSTBase::kBackFocus, 0xAA0000);
    struct Case {
        bool hover;
        UINT lastDrawState;  // sets the pressed and focused flags
        COLORREF fill;
    };
    // Under the mouse the lit slot wins even over focus; a pressed button also takes the lit slot,
    // and focus alone takes the focus slot.
    const Case cases[] = {
        {false, 0, 0x00AA00},
        {true, 0, 0x0000AA},
        {false, ODS_SELECTED, 0x0000AA},
        {false, ODS_FOCUS, 0xAA0000},
        {true, ODS_FOCUS, 0x0000AA},
    };
    for (const Case& c : cases) {
        tst::Canvas scratch(40, 20);
        b.m_bHover = c.hover ? TRUE : FALSE;
        // OnDrawBackground picks its slot from the flags the last paint set, so each case first
        // paints once with its draw state.
        b.Paint(scratch, c.lastDrawState);
        tst::Canvas canvas(40, 20);
        CRect part(5, 5, 15, 10);
        EXPECT_EQ(0u, b.OnDrawBackground(&canvas.dc, &part));
        // The part is 10 by 5 = 50 pixels, all in the chosen slot's colour.
        EXPECT_EQ(50, canvas.CountColour(part, c.fill)) << c.hover << " " << c.lastDrawState;
        EXPECT_EQ(RGB(255, 255, 255), canvas.At(4, 4)) << "only the given rectangle";
    }
}

TEST_F(BtnSTtabHost, CaptionCentredInTheWholeButtonAndMovedWhenPressed) {
    Probe<CBtnSTtab> b;
    Open(b, BS_PUSHBUTTON, 100, 30, "快速扫描");
    ConfigureLikeTheMainWindow(b, "只搜索删除的文件。采用特殊的搜索引擎搜索文件\r\nFAT32 很快,NTFS 快");
    const CRect all(0, 0, 100, 30);
    tst::Canvas idle(100, 30);
    b.Paint(idle);
    // At rest the caption is inked in the idle colour 0x3C3C3C, with no pixel of the lit colour.
    const CRect ink = BoxOf(idle, 0x3C3C3C);
    ASSERT_LT(ink.left, ink.right);
    EXPECT_EQ(0, idle.CountColour(all, 0x505050));
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 50.0, 1.5);
    // Middles of 50 and 15 are the centre of the 100 by 30 button.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 15.0, 1.5) << "no drop of the caption rectangle";

    tst::Canvas pressed(100, 30);
    b.Paint(pressed, ODS_SELECTED);
    // Pressed, the caption switches to the lit colour and its box moves one pixel right and one
    // down.
    EXPECT_EQ(0, pressed.CountColour(all, 0x3C3C3C));
    CRect moved = ink;
    moved.OffsetRect(1, 1);
    EXPECT_EQ(moved, BoxOf(pressed, 0x505050));

    b.m_bHover = TRUE;
    tst::Canvas lit(100, 30);
    b.Paint(lit);
    // Under the mouse the lit colour shows at the rest position: only pressing moves the caption.
    EXPECT_EQ(ink, BoxOf(lit, 0x505050));
}

TEST_F(BtnSTtabHost, DisabledButtonGreysItsIconAndImageAboveStartsAtThree) {
    Probe<CBtnSTtab> b;
    Open(b, BS_PUSHBUTTON, 120, 50, "W");
    b.DrawBorder(FALSE);
    b.SetIcon(btntest::MakeRedSquareIcon(), nullptr);
    const CRect all(0, 0, 120, 50);
    tst::Canvas normal(120, 50);
    b.Paint(normal);
    // The red square is 8 by 8 = 64 pixels, and none of it survives the disabled look.
    EXPECT_EQ(64, normal.CountColour(all, RGB(255, 0, 0)));
    tst::Canvas disabled(120, 50);
    b.Paint(disabled, ODS_DISABLED);
    EXPECT_EQ(0, disabled.CountColour(all, RGB(255, 0, 0)));

    b.SetAlign(CBtnSTBase::kImageAbove);
    tst::Canvas above(120, 50);
    b.Paint(above);
    // Worked numbers: (120 - 16) / 2 = 52 across and 3 down for the 16-pixel icon, plus the
    // square's offset of 4, give (56, 7).
    EXPECT_EQ(CRect(56, 7, 64, 15), BoxOf(above, RGB(255, 0, 0)));
}

TEST_F(BtnSTtabHost, ClassicDefaultButtonKeepsItsBlackFrameInTheCorners) {
    Probe<CBtnSTtab> b;
    Open(b, BS_DEFPUSHBUTTON, 100, 30);
    // The dialog's default ID must name this button for GetDefault to report it.
    host.SetDefID(btntest::kFirst);
    ASSERT_TRUE(b.GetDefault());
    b.SetFlat(FALSE);
    tst::Canvas c(100, 30, kUntouched);
    b.Paint(c);
    // The black default frame fills the corners, (0, 0) included, unlike the rounded flat frame.
    for (POINT p : {POINT{0, 0}, POINT{1, 0}, POINT{0, 1}, POINT{99, 0}, POINT{0, 29}})
        EXPECT_EQ(0x000000u, c.At(p.x, p.y)) << p.x << "," << p.y;

    // With the plain push-button style the default frame goes, and the raised edge's highlight
    // reaches (0, 0).
    b.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    tst::Canvas plain(100, 30, kUntouched);
    b.Paint(plain);
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), plain.At(0, 0)) << "the raised edge on the client rectangle";
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), plain.At(1, 0));
}

TEST_F(BtnSTtabHost, CheckLabelBoxShowsItsStateByIcon) {
    Probe<CBtnSTtab> box;
    Open(box, BS_PUSHBUTTON, 100, 30);
    Probe<CBtnSTtab> check;
    // Created as a BS_CHECKBOX; the class sets m_bCheckBox, and the type bits then read back as
    // BS_OWNERDRAW.
    ASSERT_TRUE(check.Create("", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, CRect(150, 10, 170, 30), &host, 1100));
    ASSERT_TRUE(check.m_bCheckBox);
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), check.GetStyle() & 0x1F);
    ASSERT_EQ(0u, check.SetIcon(IDI_CHECK_ON, IDI_CHECK_OFF));
    check.DrawTransparent(TRUE);
    check.DrawBorder(FALSE);

    // Sets the check state, then paints with the given draw state into a fresh 20 by 20 canvas.
    auto paint = [&](int checked, UINT state) {
        auto c = std::make_unique<tst::Canvas>(20, 20);
        check.SetCheck(checked);
        check.Paint(*c, state);
        return c;
    };
    auto same = [](const tst::Canvas& a, const tst::Canvas& b) {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (a.At(x, y) != b.At(x, y)) return false;
        return true;
    };
    auto on = paint(1, 0);
    auto off = paint(0, 0);
    auto held = paint(0, ODS_SELECTED);
    EXPECT_FALSE(same(*on, *off));
    EXPECT_TRUE(same(*on, *held)) << "pressed shows the active icon, not moved";

    ASSERT_EQ(0u, check.SetIcon(IDI_CHECK_ON, 0));
    // Given one icon, the box shows it whatever the check state.
    EXPECT_TRUE(same(*on, *paint(0, 0))) << "checked: icon 166";
    ASSERT_EQ(0u, check.SetIcon(IDI_CHECK_OFF, 0));
    EXPECT_TRUE(same(*off, *paint(1, 0))) << "unchecked: icon 165";

    check.SetCheck(0);
    // A real click toggles the check; PumpUntil waits for the host to count the command from ID
    // 1100.
    WindowDriver::ClickButton(check.m_hWnd);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(1100) == 1; }));
    EXPECT_EQ(1, check.GetCheck());
    WindowDriver::ClickButton(check.m_hWnd);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(1100) == 2; }));
    EXPECT_EQ(0, check.GetCheck());
}

// The main window's four scan-mode buttons in a real window: the quick scan
// selected, a face lit by the mouse and put out again with a repaint request.
TEST(BtnSTtabWindow, ScanModeButtonsOfTheMainWindow) {
    ::SetCursorPos(1270, 1010);
    // Four scan-mode buttons side by side in a popup; three of them get multi-line, centred
    // captions.
    tst::DialogTemplate tmpl("Palimor", WS_POPUP | WS_VISIBLE, 0, 0, 300, 60);
    tmpl.Button("快速扫描", IDC_QUICK_SCAN, 13, 35, 60, 15, BS_MULTILINE | BS_CENTER)
        .Button("分区全扫描", IDC_FULL_SCAN, 74, 35, 53, 15)
        .Button("分区深度扫描", IDC_PARTITION_DEEP_SCAN, 128, 35, 75, 15, BS_MULTILINE | BS_CENTER)
        .Button("硬盘深度扫描", IDC_DISK_DEEP_SCAN, 204, 35, 67, 15, BS_MULTILINE | BS_CENTER);
    btntest::Host host;
    ASSERT_TRUE(host.Open(tmpl));
    Probe<CBtnSTtab> quick, full, partition, disk;
    ASSERT_TRUE(quick.SubclassDlgItem(IDC_QUICK_SCAN, &host));
    ASSERT_TRUE(full.SubclassDlgItem(IDC_FULL_SCAN, &host));
    ASSERT_TRUE(partition.SubclassDlgItem(IDC_PARTITION_DEEP_SCAN, &host));
    ASSERT_TRUE(disk.SubclassDlgItem(IDC_DISK_DEEP_SCAN, &host));
    ConfigureLikeTheMainWindow(quick, "只搜索删除的文件。采用特殊的搜索引擎搜索文件\r\nFAT32 很快,NTFS 快");
    ConfigureLikeTheMainWindow(full, "搜索所有的文件");
    ConfigureLikeTheMainWindow(partition, "扫描分区里文件的内部标识符.支持动态卷");
    ConfigureLikeTheMainWindow(disk, "扫描硬盘上文件的内部标识符)");
    // Only the quick scan is selected; every button is then invalidated so the captures below show
    // the new faces.
    quick.SetSelected(1);
    for (CBtnSTtab* b : {&full, &partition, &disk}) b->SetSelected(0);
    for (CBtnSTtab* b : {&quick, &full, &partition, &disk}) b->Invalidate();

    // The bottom row of the upper band shows the face's first colour.
    auto upperBottom = [](HWND hwnd) {
        CRect rc;
        GetClientRect(hwnd, &rc);
        return WindowDriver::Capture(hwnd).At(4, rc.Height() / 2 - 1);  // clear of the caption
    };
    // 0xF6E8CD and 0xF0F0F0 are the upper first colours of the selected and normal faces in
    // kFaces.
    EXPECT_EQ(0xF6E8CDu, upperBottom(quick.m_hWnd));
    EXPECT_EQ(0xF0F0F0u, upperBottom(full.m_hWnd));

    g_bRepaintRequest = false;
    WindowDriver::MoveMouse(full.m_hWnd, WindowDriver::CenterOf(full.m_hWnd));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return full.m_bHover != FALSE; }));
    EXPECT_EQ(0xFBF3E6u, upperBottom(full.m_hWnd));
    EXPECT_EQ(0xF6E8CDu, upperBottom(quick.m_hWnd));
    // Entering a button raises no repaint request; leaving does, as the next step shows.
    EXPECT_FALSE(g_bRepaintRequest);

    ::SetCursorPos(1270, 1010);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return g_bRepaintRequest; })) << "the leave notification";
    EXPECT_FALSE(full.m_bHover);
    EXPECT_EQ(0xF0F0F0u, upperBottom(full.m_hWnd));

    // The cursor of the scan buttons is the hand.
    const WPARAM self = reinterpret_cast<WPARAM>(quick.m_hWnd);
    // WM_SETCURSOR over the client area is handled and puts up the button's hand cursor.
    EXPECT_EQ(TRUE, quick.SendMessage(WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, 0)));
    EXPECT_EQ(quick.m_hCursor, GetCursor());
}

} // namespace
