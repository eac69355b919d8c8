// The machinery the owner-drawn buttons share, exercised on the plain member:
// setters and their results, binding, clicks, hover, check boxes, tooltip,
// pop-up menu, images and the looks, read back from real windows and from
// off-screen paints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/ButtonST/BtnST.h"
#include "res/resource.h"
#include "tests/controls/BtnSTTestHost.h"

using btntest::BandColour;
using btntest::BoxOf;
using btntest::Host;
using btntest::Probe;
using tst::WindowDriver;

namespace {

using btntest::kFirst;
using btntest::kSecond;
using BtnSTHost = btntest::HostTest;

// The setters are driven with good and bad arguments, and their return codes and the fields they
// leave behind are read back.
TEST_F(BtnSTHost, SettersReportTheirResults) {
    Probe<CBtnST> b;
    Open(b);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    // A fresh button holds the system face colour in the even slots and the button-text colour in
    // the odd ones.
    for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(slot % 2 ? text : face, b.m_crSlots[slot]) << slot;

    // Each slot i gets RGB(10 * i, 20, 30), so the later read-back can tell every slot apart and
    // show that the refused calls between changed none of them.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(0u, b.SetColor(static_cast<BYTE>(i), RGB(10 * i, 20, 30)));
    // From slot 6 upwards, setting, reading and offsetting all answer 3, and the read leaves the
    // caller's 0xABCDEF untouched.
    for (BYTE bad : {BYTE{6}, BYTE{0x80}, BYTE{0xFF}}) {
        EXPECT_EQ(3u, b.SetColor(bad, 0x123456)) << int(bad);
        COLORREF got = 0xABCDEF;
        EXPECT_EQ(3u, b.GetColor(bad, &got));
        EXPECT_EQ(0xABCDEFu, got) << "nothing written";
        EXPECT_EQ(3u, b.OffsetColor(bad, 10));
    }
    for (int i = 0; i < 6; ++i) {
        COLORREF got = 0;
        EXPECT_EQ(0u, b.GetColor(static_cast<BYTE>(i), &got));
        EXPECT_EQ(RGB(10 * i, 20, 30), got) << "slot " << i << " unchanged";
    }

    // An alignment of 3 is refused with 4, and the image-above alignment set just before stays in
    // m_byAlign.
    EXPECT_EQ(0u, b.SetAlign(CBtnSTBase::kImageAbove));
    EXPECT_EQ(4u, b.SetAlign(3));
    EXPECT_EQ(CBtnSTBase::kImageAbove, b.m_byAlign);

    EXPECT_EQ(0u, b.SetFlat(FALSE));
    EXPECT_FALSE(b.m_bFlat);
    EXPECT_EQ(0u, b.SetFlat(TRUE));
    EXPECT_EQ(0u, b.DrawBorder(FALSE));
    EXPECT_EQ(0u, b.DrawFlatFocus(TRUE));
    EXPECT_EQ(0u, b.SetAlwaysTrack(FALSE));
    // These five setters answer 1 on this member, while the flat, border, focus and tracking
    // setters answer 0.
    EXPECT_EQ(1u, b.SetFlashIcon(nullptr));
    EXPECT_EQ(1u, b.SetTabStyle(2));
    EXPECT_EQ(1u, b.SetLightBackground(1));
    EXPECT_EQ(1u, b.Flash());
    EXPECT_EQ(1u, b.SetSelected(1));

    // Cursor: shown over the button instead of the class cursor.
    EXPECT_EQ(0u, b.SetBtnCursor(IDC_CURSOR_HAND));
    // With a loaded cursor, WM_SETCURSOR over the client area returns TRUE and makes that cursor
    // current. An unknown id answers 1 and clears it, and id 0 answers 0.
    ASSERT_NE(nullptr, b.m_hCursor);
    const WPARAM self = reinterpret_cast<WPARAM>(b.m_hWnd);
    EXPECT_EQ(TRUE, b.SendMessage(WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(b.m_hCursor, GetCursor());
    EXPECT_EQ(1u, b.SetBtnCursor(4242));
    EXPECT_EQ(nullptr, b.m_hCursor);
    EXPECT_EQ(0u, b.SetBtnCursor(0));

    // Images: a missing resource is no image; one that cannot be described is 1.
    EXPECT_EQ(0u, b.SetIcon(4242, 0));
    // An unknown icon id still answers 0 but leaves slot 0 empty. A loaded pair reports 16 x 16 in
    // the first slot and fills the second.
    EXPECT_EQ(nullptr, b.m_icons[0].hIcon);
    EXPECT_EQ(0u, b.SetIcon(IDI_CAPTION_CLOSE, IDI_CAPTION_MENU));
    EXPECT_EQ(16u, b.m_icons[0].width);
    EXPECT_EQ(16u, b.m_icons[0].height);
    EXPECT_NE(nullptr, b.m_icons[1].hIcon);
    // SetBitmaps, even with an unknown id, releases the icons before it loads.
    EXPECT_EQ(0u, b.SetBitmaps(4242, 0, 0, 0));
    EXPECT_EQ(nullptr, b.m_icons[0].hIcon) << "images are released first";
    EXPECT_EQ(nullptr, b.m_bitmaps[0].hBitmap);
    // A bitmap deleted before the call cannot be described, so the call answers 1 and stores no
    // handle.
    HBITMAP gone = CreateBitmap(4, 4, 1, 32, nullptr);
    DeleteObject(gone);
    EXPECT_EQ(1u, b.SetBitmaps(gone, 0, nullptr, 0));
    EXPECT_EQ(nullptr, b.m_bitmaps[0].hBitmap);

    // Pop-up menu.
    EXPECT_EQ(1u, b.SetMenu(4242, host.m_hWnd));
    // An unknown menu id answers 1 and leaves no menu. The help menu loads and keeps the host as
    // the target of its commands.
    EXPECT_EQ(nullptr, b.m_menuPopup.m_hMenu);
    EXPECT_EQ(0u, b.SetMenu(IDR_MENU_HELP, host.m_hWnd));
    EXPECT_NE(nullptr, b.m_menuPopup.m_hMenu);
    EXPECT_EQ(host.m_hWnd, b.m_hMenuTarget);
    EXPECT_EQ(1u, b.SetMenu(IDR_MENU_HELP, host.m_hWnd, TRUE, 4242));
    EXPECT_EQ(nullptr, b.m_menuPopup.m_hMenu) << "a toolbar that cannot be loaded takes the menu with it";
    EXPECT_EQ(0u, b.SetMenu(IDR_MENU_HELP, host.m_hWnd));
    // Menu 0 with no target removes both the menu and the target.
    EXPECT_EQ(0u, b.SetMenu(0, nullptr));
    EXPECT_EQ(nullptr, b.m_menuPopup.m_hMenu);
    EXPECT_EQ(nullptr, b.m_hMenuTarget);

    // The address field keeps its terminating zero.
    EXPECT_EQ(0u, b.SetURL(std::string(300, 'a').c_str()));
    // The 300 characters are cut to 259 so the terminator still fits. A null address empties the
    // field.
    EXPECT_EQ(259u, std::strlen(b.m_szURL));
    EXPECT_EQ(0u, b.SetURL(nullptr));
    EXPECT_EQ(0u, std::strlen(b.m_szURL));
}

// Starting colour, slot, offset, the return code expected, and the colour read back afterwards.
struct OffsetCase {
    COLORREF colour;
    int slot;
    short offset;
    DWORD result;
    COLORREF after;
};

// Every channel moves by one shared amount, cut short by the channel nearest its limit. (10, 200,
// 250) plus 100 can rise only 5 before 250 reaches 255, giving (15, 205, 255). Minus 50 can fall
// only 10 before 10 reaches 0, giving (0, 190, 240). Offsets beyond ±255 answer 5, slot 6 answers
// 3, and both leave the colour as it was set.
TEST_F(BtnSTHost, ColourOffsetMovesEveryChannelByOneAmount) {
    const OffsetCase cases[] = {
        {RGB(10, 200, 250), 0, 100, 0, RGB(15, 205, 255)},
        {RGB(10, 200, 250), 1, -50, 0, RGB(0, 190, 240)},
        {RGB(10, 200, 250), 2, 30, 0, RGB(15, 205, 255)},
        {RGB(100, 100, 100), 3, 20, 0, RGB(120, 120, 120)},
        {RGB(100, 100, 100), 4, 0, 0, RGB(100, 100, 100)},
        {RGB(0, 0, 0), 5, -255, 0, RGB(0, 0, 0)},
        {RGB(0, 0, 0), 5, 255, 0, RGB(255, 255, 255)},
        {RGB(10, 200, 250), 0, 300, 5, RGB(10, 200, 250)},
        {RGB(10, 200, 250), 0, 256, 5, RGB(10, 200, 250)},
        {RGB(10, 200, 250), 0, -256, 5, RGB(10, 200, 250)},
        {RGB(10, 200, 250), 6, 10, 3, RGB(10, 200, 250)},
    };
    for (const OffsetCase& c : cases) {
        CBtnST b;
        const BYTE slot = static_cast<BYTE>(c.slot);
        // An out-of-range slot is set and read at slot 0, so the colour read back shows that the
        // refused offset changed nothing.
        b.SetColor(slot < 6 ? slot : BYTE{0}, c.colour, FALSE);
        EXPECT_EQ(c.result, b.OffsetColor(slot, c.offset, FALSE)) << c.slot << " " << c.offset;
        COLORREF got = 0;
        b.GetColor(slot < 6 ? slot : BYTE{0}, &got);
        EXPECT_EQ(c.after, got) << std::hex << c.colour << std::dec << " by " << c.offset;
    }
}

// The template style to bind, and what the bound button must then report: default or not, check
// box or not, and the type style it keeps.
struct AttachCase {
    DWORD style;
    bool isDefault;
    bool checkBox;
    UINT typeStyle;
};

// Subclassing replaces the low five style bits with BS_OWNERDRAW for every kind. The template's
// type survives in m_nTypeStyle for check boxes and is 0 for push buttons.
TEST(BtnSTAttach, BindingMakesEveryKindOwnerDrawn) {
    const AttachCase cases[] = {
        {BS_PUSHBUTTON, false, false, 0},
        {BS_DEFPUSHBUTTON, true, false, 0},
        {BS_CHECKBOX, false, true, BS_CHECKBOX},
        {BS_AUTOCHECKBOX, false, true, BS_AUTOCHECKBOX},
    };
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.style);
        auto tmpl = btntest::TwoButtons(c.style);
        Host host;
        ASSERT_TRUE(host.Open(*tmpl));
        Probe<CBtnST> b;
        ASSERT_TRUE(b.SubclassDlgItem(kFirst, &host));
        EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), b.GetStyle() & 0x1F);
        EXPECT_EQ(c.isDefault, b.GetDefault() != FALSE);
        EXPECT_EQ(c.checkBox, b.m_bCheckBox != FALSE);
        EXPECT_EQ(c.typeStyle, b.m_nTypeStyle);
        // Although the style bits now say owner-drawn, WM_GETDLGCODE reports exactly one of the
        // two push-button flags, matching the template's default state.
        const LRESULT code = b.SendMessage(WM_GETDLGCODE);
        EXPECT_EQ(c.isDefault, (code & DLGC_DEFPUSHBUTTON) != 0);
        EXPECT_EQ(!c.isDefault, (code & DLGC_UNDEFPUSHBUTTON) != 0);
    }
}

// BM_SETSTYLE, as the dialog manager sends it when the default moves, flips the default flag and
// the dialog code with it, while the style stays owner-drawn.
TEST_F(BtnSTHost, StyleChangesMoveTheDefaultAndKeepTheButtonOwnerDrawn) {
    Probe<CBtnST> b;
    Open(b);
    b.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_TRUE(b.GetDefault());
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), b.GetStyle() & 0x1F);
    EXPECT_NE(0, b.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
    b.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_FALSE(b.GetDefault());
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), b.GetStyle() & 0x1F);
    EXPECT_NE(0, b.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON);
}

// A click gives the parent one command. A double click then adds two more, for a total of 3. The
// pump after each wait lets any extra command arrive before the count is read.
TEST_F(BtnSTHost, DoubleClickGivesTwoClicks) {
    Probe<CBtnST> b;
    Open(b);
    WindowDriver::ClickAt(b.m_hWnd, WindowDriver::CenterOf(b.m_hWnd));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(kFirst) >= 1; }));
    WindowDriver::PumpPending();
    EXPECT_EQ(1, host.Commands(kFirst)) << "the parent hears a click too";

    WindowDriver::DoubleClickAt(b.m_hWnd, WindowDriver::CenterOf(b.m_hWnd));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(kFirst) >= 3; }));
    WindowDriver::PumpPending();
    EXPECT_EQ(3, host.Commands(kFirst));
}

// m_bHover is the lit state that the paint uses for its hover look.
TEST_F(BtnSTHost, FlatButtonLightsUnderTheMouse) {
    Probe<CBtnST> b;
    Open(b);
    const POINT centre = WindowDriver::CenterOf(b.m_hWnd);
    // Pressed elsewhere and dragged in: stays dark.
    b.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    WindowDriver::PumpPending();
    EXPECT_FALSE(b.m_bHover);

    // A real move with no mouse button held lights it.
    WindowDriver::MoveMouse(b.m_hWnd, centre);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return b.m_bHover != FALSE; }));
    // Once lit, a move with the button held keeps it lit.
    b.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    WindowDriver::PumpPending();
    EXPECT_TRUE(b.m_bHover);

    // Away: the leave notification it asked for puts it out.
    WindowDriver::MoveMouse(Second(), WindowDriver::CenterOf(Second()));
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return b.m_bHover == FALSE; }));

    // A classic button never lights.
    b.SetFlat(FALSE);
    WindowDriver::MoveMouse(b.m_hWnd, centre);
    WindowDriver::PumpPending();
    EXPECT_FALSE(b.m_bHover);
}

// Each case starts enabled and lit. Only activation keeps the light; every other way of losing the
// mouse or the input puts it out.
TEST_F(BtnSTHost, HoverEndsWithFocusCancelModeDeactivationAndDisabling) {
    Probe<CBtnST> b;
    Open(b);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool stays;
    };
    const Case cases[] = {
        {"leave", [&] { b.SendMessage(WM_MOUSELEAVE); }, false},
        {"kill focus", [&] { b.SendMessage(WM_KILLFOCUS); }, false},
        {"cancel mode", [&] { b.SendMessage(WM_CANCELMODE); }, false},
        {"deactivated", [&] { b.SendMessage(WM_ACTIVATE, WA_INACTIVE); }, false},
        {"activated", [&] { b.SendMessage(WM_ACTIVATE, WA_ACTIVE); }, true},
        {"disabled", [&] { b.EnableWindow(FALSE); }, false},
    };
    for (const Case& c : cases) {
        b.EnableWindow(TRUE);
        b.m_bHover = TRUE;
        c.act();
        EXPECT_EQ(c.stays, b.m_bHover != FALSE) << c.what;
    }
}

// Second() is the next tab stop in the host's template, so it must take the focus when the button
// is disabled.
TEST_F(BtnSTHost, DisablingHandsTheFocusToTheNextTabItem) {
    Probe<CBtnST> b;
    Open(b);
    b.SetFocus();
    ASSERT_EQ(b.m_hWnd, GetFocus());
    b.EnableWindow(FALSE);
    EXPECT_EQ(Second(), GetFocus());
}

// Even a plain BS_CHECKBOX flips its own state on each click, 1, 0, 1, before the parent's command
// is seen.
TEST_F(BtnSTHost, CheckBoxTogglesOnEveryClickAndDrawsPressedWhileChecked) {
    Probe<CBtnST> b;
    Open(b, BS_CHECKBOX);
    ASSERT_TRUE(b.m_bCheckBox);
    for (int expected : {1, 0, 1}) {
        const int clicks = host.Commands(kFirst);
        WindowDriver::ClickButton(b.m_hWnd);
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(kFirst) > clicks; }));
        EXPECT_EQ(expected, b.GetCheck());
        EXPECT_EQ(expected, b.SendMessage(BM_GETCHECK));
    }
    b.SendMessage(BM_SETCHECK, BST_UNCHECKED);
    EXPECT_EQ(0, b.GetCheck());
    // BST_INDETERMINATE reads back as checked and the unknown value 7 as unchecked, so only two
    // states are kept.
    b.SendMessage(BM_SETCHECK, BST_INDETERMINATE);
    EXPECT_EQ(1, b.GetCheck());
    b.SendMessage(BM_SETCHECK, 7);
    EXPECT_EQ(0, b.GetCheck());

    // Checked: drawn pressed, so the flat border shows sunken without the mouse.
    const CRect rc = b.Client();
    b.SetCheck(1);
    tst::Canvas checked(rc.Width(), rc.Height());
    b.Paint(checked);
    // Checked, the left column takes the shadow and the right the highlight, the reverse of the
    // lit border. Unchecked, the left column is just the blue band.
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), checked.At(0, rc.Height() / 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), checked.At(rc.Width() - 1, rc.Height() / 2));
    b.SetCheck(0);
    tst::Canvas unchecked(rc.Width(), rc.Height());
    b.Paint(unchecked);
    EXPECT_EQ(BandColour(0xB67134, 0xA6622D, 0, rc.Height(), rc.Height() / 2), unchecked.At(0, rc.Height() / 2));

    // A push button has no check state.
    Probe<CBtnST> push;
    // The second item is a push button, so BM_SETCHECK and SetCheck both leave its state at 0.
    ASSERT_TRUE(push.SubclassDlgItem(kSecond, &host));
    push.SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_EQ(0, push.SendMessage(BM_GETCHECK));
    push.SetCheck(1);
    EXPECT_EQ(0, push.GetCheck());
}

TEST_F(BtnSTHost, TooltipKeepsOneToolWithTheFirstRectangle) {
    Probe<CBtnST> b;
    Open(b);
    // The first message through the pre-translation makes the control.
    WindowDriver::MoveMouse(b.m_hWnd, WindowDriver::CenterOf(b.m_hWnd));
    WindowDriver::PumpPending();
    // The tooltip control exists after that first message, with a maximum width of 400 and no
    // tools until a text is set.
    ASSERT_NE(nullptr, b.m_tooltip.m_hWnd);
    EXPECT_EQ(400, b.m_tooltip.SendMessage(TTM_GETMAXTIPWIDTH));
    EXPECT_EQ(0, b.m_tooltip.GetToolCount());

    b.SetTooltipText("只搜索删除的文件");
    // The first call adds tool 1 with the client rectangle of that moment. After the move and
    // resize, the second call only replaces the text, so there is still one tool and its rectangle
    // is still the first.
    const CRect first = b.Client();
    b.MoveWindow(10, 40, 90, 50);
    b.SetTooltipText("搜索所有的文件");
    EXPECT_EQ(1, b.m_tooltip.GetToolCount());
    CString text;
    b.m_tooltip.GetText(text, &b, 1);
    EXPECT_STREQ("搜索所有的文件", text.GetString());
    TOOLINFOA info{};
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.hwnd = b.m_hWnd;
    info.uId = 1;
    ASSERT_TRUE(b.m_tooltip.SendMessage(TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_TRUE(EqualRect(&first, &info.rect));

    b.SetTooltipText(nullptr);
    b.m_tooltip.GetText(text, &b, 1);
    EXPECT_STREQ("搜索所有的文件", text.GetString()) << "a null text changes nothing";
}

TEST_F(BtnSTHost, PopupMenuPostsTheChosenCommandToItsTarget) {
    Probe<CBtnST> b;
    Open(b);
    ASSERT_EQ(0u, b.SetMenu(IDR_MENU_HELP, host.m_hWnd, FALSE));

    // The menu runs its own loop inside the click; the keys wait in the queue.
    WindowDriver::ClickButton(b.m_hWnd);
    // The arrow and Enter keys, queued behind the click, choose ID_MENU_ASSISTANT once the menu's
    // loop runs.
    WindowDriver::PressKey(b.m_hWnd, VK_DOWN);
    WindowDriver::PressKey(b.m_hWnd, VK_RETURN);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(ID_MENU_ASSISTANT) == 1; }));
    EXPECT_EQ(1, host.Commands(kFirst)) << "the parent hears the click as well";

    WindowDriver::ClickButton(b.m_hWnd);
    WindowDriver::PressKey(b.m_hWnd, VK_ESCAPE);
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return host.Commands(kFirst) == 2; }));
    WindowDriver::PumpPending();
    // The two clicks on the button plus the one menu command make 3.
    EXPECT_EQ(3, host.TotalCommands()) << "a dismissed menu sends nothing";
}

TEST_F(BtnSTHost, BackgroundsOfThePlainButton) {
    Probe<CBtnST> b;
    Open(b, BS_PUSHBUTTON, 60, 30);
    const int w = 60, h = 30;
    // At rest: blue, from 0xB67134 at the bottom to 0xA6622D at the top.
    tst::Canvas idle(w, h);
    // Paint draws into an off-screen canvas. BandColour gives the expected colour of row y in the
    // vertical blend over height h, and it is checked on both edge columns.
    b.Paint(idle);
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(BandColour(0xB67134, 0xA6622D, 0, h, y), idle.At(0, y)) << y;
        ASSERT_EQ(BandColour(0xB67134, 0xA6622D, 0, h, y), idle.At(w - 1, y)) << y;
    }
    // Under the mouse: a solid fill, with the raised flat border on it.
    b.m_bHover = TRUE;
    tst::Canvas lit(w, h);
    b.Paint(lit);
    // With the one-pixel border, the 58 x 28 = 1624 inner pixels are all hover fill. With the
    // border off, all 60 x 30 = 1800 pixels are.
    EXPECT_EQ((w - 2) * (h - 2), lit.CountColour(CRect(1, 1, w - 1, h - 1), 0xE87362));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), lit.At(0, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), lit.At(w - 1, h / 2));
    b.DrawBorder(FALSE);
    tst::Canvas plain(w, h);
    b.Paint(plain);
    EXPECT_EQ(w * h, plain.CountColour(CRect(0, 0, w, h), 0xE87362));
    // The light background wins over the hover fill.
    b.SetLightBackground(1);
    tst::Canvas light(w, h);
    b.Paint(light);
    // Checked down the middle column, every row follows the light blend, and none shows the hover
    // fill.
    for (int y = 0; y < h; ++y) ASSERT_EQ(BandColour(0xFAFAFA, 0xFFEFE5, 0, h, y), light.At(w / 2, y)) << y;
}

TEST_F(BtnSTHost, ClassicLookFramesTheDefaultButtonAndRaisesItsEdge) {
    Probe<CBtnST> b;
    Open(b, BS_DEFPUSHBUTTON, 60, 30);
    // The dialog manager keeps the default style on its default id.
    host.SetDefID(kFirst);
    ASSERT_TRUE(b.GetDefault());
    b.SetFlat(FALSE);
    const int w = 60, h = 30;
    tst::Canvas raised(w, h);
    b.Paint(raised);
    // The black frame shrinks the item by a pixel; this member's background
    // then paints the whole client area over it, and the edge follows inside,
    // on I = (1, 1, w - 1, h - 1).
    EXPECT_EQ(BandColour(0xB67134, 0xA6622D, 0, h, h / 2), raised.At(0, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), raised.At(1, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), raised.At(w / 2, 1));
    // Past the highlight line comes the light line. On the right and bottom, the dark shadow sits
    // one pixel in from the edge and the plain shadow one further in: a two-pixel raised edge on
    // I.
    EXPECT_EQ(GetSysColor(COLOR_3DLIGHT), raised.At(2, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), raised.At(w - 2, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), raised.At(w / 2, h - 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), raised.At(w - 3, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), raised.At(w / 2, h - 3));

    tst::Canvas pressed(w, h);
    b.Paint(pressed, ODS_SELECTED);
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), pressed.At(1, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), pressed.At(w - 2, h / 2));

    // Focus: a dotted rectangle 3 pixels inside the frame.
    tst::Canvas focused(w, h);
    b.Paint(focused, ODS_FOCUS);
    int changed = 0;
    // Row 4, three pixels inside the frame, differs in some pixels from the unfocused paint. Row 3
    // matches it, so the dots do not touch the edge.
    for (int x = 4; x < w - 4; ++x) changed += focused.At(x, 4) != raised.At(x, 4);
    EXPECT_GT(changed, 0);
    EXPECT_EQ(raised.At(w / 2, 3), focused.At(w / 2, 3));

    // Neither default nor focused: no frame, the edge on the client rectangle.
    b.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    ASSERT_FALSE(b.GetDefault());
    tst::Canvas plain(w, h);
    b.Paint(plain);
    // With no frame, the highlight reaches column 0 and the dark shadow column w - 1.
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), plain.At(0, h / 2));
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), plain.At(w - 1, h / 2));
}

TEST_F(BtnSTHost, GreyIdleIconAwayFromTheMouseColourUnderIt) {
    Probe<CBtnST> b;
    Open(b, BS_PUSHBUTTON, 60, 30);
    ASSERT_EQ(0u, b.SetIcon(btntest::MakeRedSquareIcon(), CBtnSTBase::GreyIdleIconHandle()));
    ASSERT_NE(nullptr, b.m_icons[1].hIcon);
    EXPECT_EQ(16u, b.m_icons[1].width);
    // Centred without a caption: (22, 7); the red square is 4..11 inside.
    const int x = 22 + 7, y = 7 + 7;
    tst::Canvas idle(60, 30);
    b.Paint(idle);
    // 0.299 x 255 gives 76 in each channel, and no pure red is drawn anywhere while the mouse is
    // away.
    EXPECT_EQ(RGB(76, 76, 76), idle.At(x, y)) << "0.299 of full red";
    EXPECT_EQ(0, idle.CountColour(CRect(0, 0, 60, 30), RGB(255, 0, 0)));
    b.m_bHover = TRUE;
    tst::Canvas lit(60, 30);
    b.Paint(lit);
    // Lit, the red square covers 22 + 4 to 22 + 12 across and 7 + 4 to 7 + 12 down, with the right
    // and bottom edges exclusive.
    EXPECT_EQ(CRect(26, 11, 34, 19), BoxOf(lit, RGB(255, 0, 0)));
    b.m_bHover = FALSE;
    tst::Canvas pressed(60, 30);
    b.Paint(pressed, ODS_SELECTED);
    EXPECT_EQ(CRect(27, 12, 35, 20), BoxOf(pressed, RGB(255, 0, 0))) << "pressed: colour, one pixel down-right";
    // The plain member draws a disabled icon in its normal look.
    tst::Canvas disabled(60, 30);
    b.m_bHover = TRUE;
    b.Paint(disabled, ODS_DISABLED);
    EXPECT_EQ(CRect(26, 11, 34, 19), BoxOf(disabled, RGB(255, 0, 0)));
}

struct PlaceCase {
    BYTE align;
    bool caption;
    UINT state;
    int left, top;  // of the red square
};

// Centring a 16-pixel icon gives (120 - 16) / 2 = 52 across and (50 - 16) / 2 = 17 down. A caption
// moves a left image to x = 3, a right one to 120 - 16 - 3 = 101, and an image above to y = 12.
// Pressing shifts the image one pixel right and down.
TEST(BtnSTPlacement, ImageStandsWhereTheAlignmentPutsIt) {
    // A 120 x 50 button, 16 x 16 icon (red square at 4..11 inside it).
    const PlaceCase cases[] = {
        {CBtnSTBase::kImageLeft, false, 0, 52 + 4, 17 + 4},
        {CBtnSTBase::kImageLeft, true, 0, 3 + 4, 17 + 4},
        {CBtnSTBase::kImageLeft, true, ODS_SELECTED, 3 + 5, 17 + 5},
        {CBtnSTBase::kImageAbove, false, 0, 52 + 4, 17 + 4},
        {CBtnSTBase::kImageAbove, true, 0, 52 + 4, 12 + 4},
        {CBtnSTBase::kImageRight, true, 0, 101 + 4, 17 + 4},
        {CBtnSTBase::kImageRight, false, 0, 52 + 4, 0 + 4},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "align " << int(c.align) << " caption " << c.caption << " state "
                                          << c.state);
        auto tmpl = btntest::TwoButtons(BS_PUSHBUTTON, BS_PUSHBUTTON, c.caption ? "W" : "");
        Host host;
        ASSERT_TRUE(host.Open(*tmpl));
        Probe<CBtnST> b;
        ASSERT_TRUE(b.SubclassDlgItem(kFirst, &host));
        b.MoveWindow(0, 40, 120, 50);
        b.SetIcon(btntest::MakeRedSquareIcon(), nullptr);
        b.SetAlign(c.align);
        tst::Canvas canvas(120, 50);
        b.Paint(canvas, c.state);
        EXPECT_EQ(CRect(c.left, c.top, c.left + 8, c.top + 8), BoxOf(canvas, RGB(255, 0, 0)));
    }
}

TEST_F(BtnSTHost, BitmapShowsWhatLiesBeneathThroughItsTransparentColour) {
    Probe<CBtnST> b;
    Open(b, BS_PUSHBUTTON, 60, 30);
    // 8 x 8: magenta (transparent) around a green 4 x 4 square.
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(nullptr, screen);
    {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc.m_hDC, bitmap);
        dc.FillSolidRect(0, 0, 8, 8, RGB(255, 0, 255));
        dc.FillSolidRect(2, 2, 4, 4, RGB(0, 255, 0));
        SelectObject(dc.m_hDC, old);
    }
    // SetBitmaps builds a mask from the magenta colour and, as the block below shows, rewrites the
    // caller's own bitmap.
    ASSERT_EQ(0u, b.SetBitmaps(bitmap, RGB(255, 0, 255), nullptr, 0));
    ASSERT_NE(nullptr, b.m_bitmaps[0].hMask);
    EXPECT_EQ(8u, b.m_bitmaps[0].width);
    {
        // The image's transparent pixels are made black in place.
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc.m_hDC, bitmap);
        EXPECT_EQ(0x000000u, dc.GetPixel(0, 0));
        EXPECT_EQ(RGB(0, 255, 0), dc.GetPixel(3, 3));
        SelectObject(dc.m_hDC, old);
    }
    b.DrawBorder(FALSE);
    b.m_bHover = TRUE;
    tst::Canvas lit(60, 30);
    b.Paint(lit);
    // Centred at (26, 11).
    EXPECT_EQ(CRect(28, 13, 32, 17), BoxOf(lit, RGB(0, 255, 0)));
    EXPECT_EQ(60 * 30 - 16, lit.CountColour(CRect(0, 0, 60, 30), 0xE87362)) << "the fill shows round the square";

    tst::Canvas disabled(60, 30);
    b.Paint(disabled, ODS_DISABLED);
    // Disabled, no pixel keeps the bitmap's green.
    EXPECT_EQ(0, disabled.CountColour(CRect(0, 0, 60, 30), RGB(0, 255, 0))) << "embossed";
}

TEST_F(BtnSTHost, CaptionTakesTheSlotColoursAndEmbossesWhenDisabled) {
    Probe<CBtnST> b;
    Open(b, BS_PUSHBUTTON, 100, 30, "扫描");
    b.DrawBorder(FALSE);
    b.SetColor(CBtnSTBase::kTextIdle, RGB(255, 255, 0));
    b.SetColor(CBtnSTBase::kTextLit, RGB(0, 255, 255));
    const CRect all(0, 0, 100, 30);

    tst::Canvas idle(100, 30);
    b.Paint(idle);
    // BoxOf bounds every pixel of the given colour, so an empty box means the caption was not
    // drawn in that colour.
    const CRect ink = BoxOf(idle, RGB(255, 255, 0));
    ASSERT_LT(ink.left, ink.right) << "the caption is drawn in slot 3";
    EXPECT_EQ(0, idle.CountColour(all, RGB(0, 255, 255)));
    // Centred across, in a rectangle that starts 5 pixels down.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 50.0, 1.5);
    // The vertical centre expected is (5 + 30) / 2 = 17.5, allowing 1.5 pixels for the glyphs.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (5 + 30) / 2.0, 1.5);

    tst::Canvas pressed(100, 30);
    b.Paint(pressed, ODS_SELECTED);
    EXPECT_EQ(0, pressed.CountColour(all, RGB(255, 255, 0)));
    const CRect moved = BoxOf(pressed, RGB(0, 255, 255));
    // Pressed, the caption switches to the lit colour and moves one pixel right and down.
    EXPECT_EQ(ink.left + 1, moved.left);
    EXPECT_EQ(ink.top + 1, moved.top);

    // Embossed: on the solid hover fill, the ink of a disabled caption
    // reaches one pixel further right and down than a normal one (a pass in
    // the highlight colour one pixel off, then one in the shadow colour in place).
    b.m_bHover = TRUE;
    // inkBox bounds every pixel that is not the hover fill, so it takes in both emboss passes.
    auto inkBox = [](const tst::Canvas& c) {
        CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (int y = 0; y < c.Height(); ++y)
            for (int x = 0; x < c.Width(); ++x)
                if (c.At(x, y) != 0xE87362) {
                    box.left = std::min<int>(box.left, x);
                    box.top = std::min<int>(box.top, y);
                    box.right = std::max<int>(box.right, x + 1);
                    box.bottom = std::max<int>(box.bottom, y + 1);
                }
        return box;
    };
    tst::Canvas normal(100, 30);
    b.Paint(normal);
    tst::Canvas disabled(100, 30);
    b.Paint(disabled, ODS_DISABLED);
    EXPECT_EQ(0, disabled.CountColour(all, RGB(0, 255, 255)));
    EXPECT_GT(disabled.CountColour(all, GetSysColor(COLOR_BTNHIGHLIGHT)), 0);
    EXPECT_GT(disabled.CountColour(all, GetSysColor(COLOR_BTNSHADOW)), 0);
    const CRect plain = inkBox(normal);
    const CRect embossed = inkBox(disabled);
    ASSERT_LT(plain.left, plain.right);
    EXPECT_EQ(CRect(plain.left, plain.top, plain.right + 1, plain.bottom + 1), embossed);
}

TEST_F(BtnSTHost, TransparentLookCopiesTheParentOnceUntilDiscarded) {
    Probe<CBtnST> b;
    host.SetBackground(RGB(0, 200, 0));
    Open(b, BS_PUSHBUTTON, 60, 30, "", false);  // hidden: the parent shows under it
    host.RedrawWindow();
    // The button is hidden and the host painted green beneath it. The first paint after
    // DrawTransparent shows that green across all 1800 pixels.
    b.DrawTransparent();
    tst::Canvas first(60, 30);
    b.Paint(first);
    EXPECT_EQ(60 * 30, first.CountColour(CRect(0, 0, 60, 30), RGB(0, 200, 0)));

    host.SetBackground(RGB(0, 0, 200));
    host.RedrawWindow();
    tst::Canvas again(60, 30);
    b.Paint(again);
    EXPECT_EQ(60 * 30, again.CountColour(CRect(0, 0, 60, 30), RGB(0, 200, 0))) << "the snapshot stays";

    // Even after the parent turns blue, the copy stays green until DrawTransparent is called
    // again. The next paint then copies the blue.
    b.DrawTransparent();
    tst::Canvas fresh(60, 30);
    b.Paint(fresh);
    EXPECT_EQ(60 * 30, fresh.CountColour(CRect(0, 0, 60, 30), RGB(0, 0, 200)));
}

} // namespace
