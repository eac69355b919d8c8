// The two menu kits: the XP-look kit makes a pop-up's items owner-drawn and
// hands each item's painting to the program's painter on an off-screen
// surface; both kits answer WM_MENUCHAR for menus whose access keys the
// system does not handle.
#include <gtest/gtest.h>

#include "platform/framework/Afx.h"
#include "platform/kits/BCMenu.h"
#include "platform/kits/MenuMnemonic.h"
#include "platform/kits/MenuXP.h"
#include "res/resource.h"

#include <string>
#include <vector>

namespace {

// What the painter saw on its last call.
struct PainterCall {
    // Counts painter calls, so tests can tell that the kit called the painter and how many times.
    int calls = 0;
    CMenuXP::Item item;
    CRect rect;
    BOOL selected = FALSE, menuBar = FALSE, hotLight = FALSE, inactive = FALSE, noAccel = FALSE;
    HGDIOBJ font = nullptr;
    // When set, the painter overwrites its rectangle, so the test can see where its drawing ends
    // up on the real surface.
    COLORREF fill = CLR_NONE;   // what to paint over the item, CLR_NONE for nothing
};
// Global because the painter is a plain function pointer with no context argument; each fixture's
// SetUp resets it.
PainterCall g_painter;

// Copies every argument into g_painter and returns FALSE. It draws only when a fill colour is set.
BOOL RecordingPainter(CDC* dc, const CRect& rect, const CMenuXP::Item& item, BOOL selected, BOOL menuBar,
                      BOOL hotLight, BOOL inactive, BOOL noAccel) {
    ++g_painter.calls;
    g_painter.item = item;
    g_painter.rect = rect;
    g_painter.selected = selected;
    g_painter.menuBar = menuBar;
    g_painter.hotLight = hotLight;
    g_painter.inactive = inactive;
    g_painter.noAccel = noAccel;
    // Records the font selected into the DC at call time, which shows what the kit set up before
    // calling.
    g_painter.font = ::GetCurrentObject(dc->m_hDC, OBJ_FONT);
    if (g_painter.fill != CLR_NONE) {
        dc->FillSolidRect(rect, g_painter.fill);
        dc->SetPixel(rect.left, rect.top, RGB(0, 0, 255));   // marks where the painter thinks the item starts
    }
    return FALSE;
}

// A 32-bit surface standing in for the menu window's DC.
class Surface {
public:
    // The negative height makes the DIB top-down, so y grows downward as on screen. 32 bits per
    // pixel lets GetPixel return the exact colours painted.
    Surface(int w, int h, COLORREF fill) {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc_ = CreateCompatibleDC(nullptr);
        // The old bitmap is kept so the destructor can select it back; the DIB can only be deleted
        // once it is out of the DC.
        old_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, w, h};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
    }
    ~Surface() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    HDC dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HBITMAP bitmap_;
    HDC dc_;
    HGDIOBJ old_;
};

// Reads an item's dwItemData by command id (FALSE means by command). The tests use this value to
// tell items the kit has taken over from others.
ULONG_PTR ItemData(HMENU menu, UINT id) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA | MIIM_FTYPE;
    GetMenuItemInfoA(menu, id, FALSE, &info);
    return info.dwItemData;
}

// Builds the DRAWITEMSTRUCT the system would send for a menu item. For ODT_MENU, hwndItem carries
// the menu handle, and itemData is read from the menu so the kit gets back whatever it stored
// there.
DRAWITEMSTRUCT MenuDraw(HMENU menu, UINT id, HDC dc, RECT rc, UINT state) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_MENU;
    dis.itemID = id;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = reinterpret_cast<HWND>(menu);
    dis.hDC = dc;
    dis.rcItem = rc;
    dis.itemData = ItemData(menu, id);
    return dis;
}

class MenuXPKit : public ::testing::Test {
protected:
    // The menu's positions matter: 0 show/hide, 1 Help with a tab and F1 shortcut, 2 separator, 3
    // checked About with &A, 4 grayed E&xit. OnMenuChar answers with positions 3 and 4, and the
    // separator is found at position 2.
    void SetUp() override {
        g_painter = PainterCall{};
        CMenuXP::SetItemPainter(RecordingPainter);
        menu_ = CreatePopupMenu();
        AppendMenuA(menu_, MF_STRING, 32774, "显示/隐藏助手");
        AppendMenuA(menu_, MF_STRING, 32771, "帮助\tF1");
        AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu_, MF_STRING | MF_CHECKED, 32773, "关于(&A)");
        AppendMenuA(menu_, MF_STRING | MF_GRAYED | MF_DISABLED, 32772, "E&xit");
        // One icon at index 0, which SetMenuItemImage later links to command 32771.
        images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
        ImageList_AddIcon(images_, LoadIcon(nullptr, IDI_INFORMATION));
    }
    void TearDown() override {
        // The painter and the per-command image are static kit state, so they are reset here to
        // keep them out of later tests.
        CMenuXP::SetItemPainter(nullptr);
        CMenuXP::SetMenuItemImage(32771, nullptr, 0);
        DestroyMenu(menu_);
        ImageList_Destroy(images_);
    }
    HMENU menu_ = nullptr;
    HIMAGELIST images_ = nullptr;
};

TEST_F(MenuXPKit, PopupItemsBecomeOwnerDrawnOnlyForWindowsWithTheLook) {
    HWND plain = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND xp = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Only xp is registered for the look; plain stays unregistered.
    CMenuXP::SetXPLookNFeel(CWnd::FromHandle(xp));
    EXPECT_TRUE(CMenuXP::GetXPLookNFeel(CWnd::FromHandle(xp)));
    EXPECT_FALSE(CMenuXP::GetXPLookNFeel(CWnd::FromHandle(plain)));

    // The flag comes from the window without the look, so the items must stay as they are.
    CMenuXP::OnInitMenuPopup(menu_, CMenuXP::GetXPLookNFeel(CWnd::FromHandle(plain)));
    EXPECT_FALSE(CMenuXP::IsOwnerDrawn(menu_));
    CMenuXP::OnInitMenuPopup(menu_, CMenuXP::GetXPLookNFeel(CWnd::FromHandle(xp)));
    EXPECT_TRUE(CMenuXP::IsOwnerDrawn(menu_));
    // A nonzero data value shows the kit has attached its own data to the item.
    ULONG_PTR first = ItemData(menu_, 32771);
    EXPECT_NE(0u, first);
    // Opening the pop-up again keeps the items as they are.
    CMenuXP::OnInitMenuPopup(menu_, TRUE);
    // A second OnInitMenuPopup must leave the existing data in place, not replace it.
    EXPECT_EQ(first, ItemData(menu_, 32771));

    // Unregisters the window so the setting does not outlive the test's windows.
    CMenuXP::SetXPLookNFeel(CWnd::FromHandle(xp), FALSE);
    EXPECT_FALSE(CMenuXP::GetXPLookNFeel(CWnd::FromHandle(xp)));
    DestroyWindow(plain);
    DestroyWindow(xp);
}

TEST_F(MenuXPKit, HandsEachItemToThePainterOnAnOffScreenSurfaceInItemCoordinates) {
    CMenuXP::SetMenuItemImage(32771, images_, 0);
    CMenuXP::OnInitMenuPopup(menu_, TRUE);
    Surface screen(200, 100, RGB(255, 255, 255));
    g_painter.fill = RGB(255, 0, 0);
    // The item is 100 by 22 at (10, 20), selected, with access-key underlines hidden
    // (ODS_NOACCEL).
    DRAWITEMSTRUCT dis = MenuDraw(menu_, 32771, screen.dc(), RECT{10, 20, 110, 42}, ODS_SELECTED | ODS_NOACCEL);
    ASSERT_TRUE(CMenuXP::OnDrawItem(&dis, nullptr));

    ASSERT_EQ(1, g_painter.calls);
    // The painter gets the same rectangle as the draw request; the pixel checks below show its
    // drawing lands there on the real DC.
    EXPECT_EQ(CRect(10, 20, 110, 42), g_painter.rect);
    // The stored text "帮助\tF1" is split at the tab into the label and the shortcut.
    EXPECT_STREQ("帮助", g_painter.item.text);
    EXPECT_STREQ("F1", g_painter.item.shortcut);
    EXPECT_EQ(images_, g_painter.item.images);
    EXPECT_EQ(0, g_painter.item.image);
    EXPECT_FALSE(g_painter.item.IsSeparator());
    EXPECT_FALSE(g_painter.item.IsChecked());
    EXPECT_TRUE(g_painter.selected);
    EXPECT_TRUE(g_painter.noAccel);
    EXPECT_FALSE(g_painter.hotLight);
    EXPECT_FALSE(g_painter.inactive);
    EXPECT_FALSE(g_painter.menuBar);
    // The kit selects the default GUI font into the DC before calling the painter.
    EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), g_painter.font);

    // What the painter drew lands on the item, and nowhere else.
    EXPECT_EQ(RGB(0, 0, 255), screen.At(10, 20));
    // Right and bottom edges are exclusive, so (109, 41) is the last pixel inside the item; the
    // next three checks sit just outside its left, right and bottom edges.
    EXPECT_EQ(RGB(255, 0, 0), screen.At(109, 41));
    EXPECT_EQ(RGB(255, 255, 255), screen.At(9, 20));
    EXPECT_EQ(RGB(255, 255, 255), screen.At(110, 41));
    EXPECT_EQ(RGB(255, 255, 255), screen.At(50, 42));
}

TEST_F(MenuXPKit, DescribesCheckedDisabledAndSeparatorItemsAsTheyAreNow) {
    CMenuXP::OnInitMenuPopup(menu_, TRUE);
    // Green background, so a painter that draws nothing leaves a known colour to check for.
    Surface screen(200, 100, RGB(0, 128, 0));
    struct Case {
        UINT id;
        const char* text;
        bool separator, checked, disabled;   // (a separator's state is not looked at)
    };
    // The separator is addressed by position through its data value.
    MENUITEMINFOA sep{};
    sep.cbSize = sizeof sep;
    sep.fMask = MIIM_DATA;
    // A separator has no command id, so its data is read by position 2 (TRUE means by position).
    GetMenuItemInfoA(menu_, 2, TRUE, &sep);
    const Case cases[] = {
        {32773, "关于(&A)", false, true, false},
        {32772, "E&xit", false, false, true},
        {0, "", true, false, false},
    };
    for (const auto& c : cases) {
        DRAWITEMSTRUCT dis = MenuDraw(menu_, c.id, screen.dc(), RECT{0, 0, 100, 22}, 0);
        // Sets the separator's own data explicitly rather than relying on a lookup by command id
        // 0.
        if (c.separator) dis.itemData = sep.dwItemData;
        ASSERT_TRUE(CMenuXP::OnDrawItem(&dis, nullptr)) << c.id;
        EXPECT_STREQ(c.text, g_painter.item.text) << c.id;
        EXPECT_EQ(c.separator, g_painter.item.IsSeparator()) << c.id;
        EXPECT_EQ(c.checked, g_painter.item.IsChecked()) << c.id;
        if (!c.separator) {
            EXPECT_EQ(c.disabled, g_painter.item.IsDisabled()) << c.id;
        }
        // No image was set for these commands, so each reports image -1.
        EXPECT_EQ(-1, g_painter.item.image) << c.id;
    }
    // A change after the pop-up was prepared shows at the next paint.
    CheckMenuItem(menu_, 32773, MF_UNCHECKED);
    DRAWITEMSTRUCT dis = MenuDraw(menu_, 32773, screen.dc(), RECT{0, 0, 100, 22}, 0);
    ASSERT_TRUE(CMenuXP::OnDrawItem(&dis, nullptr));
    EXPECT_FALSE(g_painter.item.IsChecked());
    // A painter that leaves pixels alone leaves what the screen showed there.
    EXPECT_EQ(RGB(0, 128, 0), screen.At(5, 5));
}

TEST_F(MenuXPKit, LeavesOtherOwnerDrawnThingsToTheirOwners) {
    CMenuXP::OnInitMenuPopup(menu_, TRUE);
    Surface screen(50, 50, RGB(255, 255, 255));
    DRAWITEMSTRUCT button = MenuDraw(menu_, 32771, screen.dc(), RECT{0, 0, 40, 20}, 0);
    // Same menu data, but a button-type request, which the kit must decline.
    button.CtlType = ODT_BUTTON;
    EXPECT_FALSE(CMenuXP::OnDrawItem(&button, nullptr));
    DRAWITEMSTRUCT foreign = MenuDraw(menu_, 32771, screen.dc(), RECT{0, 0, 40, 20}, 0);
    // A menu-type request whose data was not made by the kit is also declined, and the painter is
    // never called for either request.
    foreign.itemData = 0x7777;
    EXPECT_FALSE(CMenuXP::OnDrawItem(&foreign, nullptr));
    EXPECT_EQ(0, g_painter.calls);
    // The fields in order are CtlType, CtlID, itemID, itemWidth, itemHeight and itemData; width
    // and height start at 0 for the kit to fill in.
    MEASUREITEMSTRUCT mis{ODT_BUTTON, 0, 32771, 0, 0, ItemData(menu_, 32771)};
    EXPECT_FALSE(CMenuXP::OnMeasureItem(&mis));
}

TEST_F(MenuXPKit, MeasuresItemsRoomyEnoughForTheImageBandTextAndShortcut) {
    CMenuXP::OnInitMenuPopup(menu_, TRUE);
    MEASUREITEMSTRUCT plain{ODT_MENU, 0, 32774, 0, 0, ItemData(menu_, 32774)};
    MEASUREITEMSTRUCT withShortcut{ODT_MENU, 0, 32771, 0, 0, ItemData(menu_, 32771)};
    ASSERT_TRUE(CMenuXP::OnMeasureItem(&plain));
    ASSERT_TRUE(CMenuXP::OnMeasureItem(&withShortcut));
    // Lower bounds only: an item is at least 22 high, wider than the fixed margins, and a shortcut
    // makes it wider by at least 24 more.
    EXPECT_GE(plain.itemHeight, 22u);
    EXPECT_GT(plain.itemWidth, 30u + 12u);
    EXPECT_GT(withShortcut.itemWidth, 30u + 24u + 12u);
    MENUITEMINFOA sep{};
    sep.cbSize = sizeof sep;
    sep.fMask = MIIM_DATA;
    GetMenuItemInfoA(menu_, 2, TRUE, &sep);
    MEASUREITEMSTRUCT separator{ODT_MENU, 0, 0, 0, 0, sep.dwItemData};
    ASSERT_TRUE(CMenuXP::OnMeasureItem(&separator));
    // A separator is measured thinner than a text item.
    EXPECT_LT(separator.itemHeight, plain.itemHeight);
}

TEST_F(MenuXPKit, MenuCharactersChooseTheItemWithThatAccessKey) {
    CMenuXP::OnInitMenuPopup(menu_, TRUE);
    // The result packs the item position with MNC_EXECUTE: 'x' matches E&xit at 4, 'A' matches
    // (&A) at 3, and 'q' matches nothing, so 0 leaves the key to the system.
    EXPECT_EQ(MAKELRESULT(4, MNC_EXECUTE), CMenuXP::OnMenuChar(menu_, 'x', MF_POPUP));
    EXPECT_EQ(MAKELRESULT(3, MNC_EXECUTE), CMenuXP::OnMenuChar(menu_, 'A', MF_POPUP));
    EXPECT_EQ(0, CMenuXP::OnMenuChar(menu_, 'q', MF_POPUP));
}

// A real pop-up: the system asks the owner window to measure and draw the
// items the kit made owner-drawn, and the owner hands both to the kit.
LRESULT CALLBACK XPOwnerProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counts timer ticks across calls. At 50 ms a tick, 40 ticks is the two-second limit.
    static int ticks = 0;
    switch (message) {
    case WM_INITMENUPOPUP:
        // Always TRUE, since this owner always wants the look.
        CMenuXP::OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), TRUE);
        return 0;
    case WM_MEASUREITEM:
        // Requests the kit declines fall through to DefWindowProcA.
        if (CMenuXP::OnMeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) return TRUE;
        break;
    case WM_DRAWITEM:
        if (CMenuXP::OnDrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam), wnd)) return TRUE;
        break;
    case WM_TIMER:
        // Close the menu once every item has been painted (or after two seconds).
        if (g_painter.calls >= 5 || ++ticks > 40) EndMenu();
        return 0;
    }
    return DefWindowProcA(wnd, message, wParam, lParam);
}

TEST_F(MenuXPKit, ARealPopupIsPaintedByTheProgramsPainter) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = XPOwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "MenuXPKitOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowA(wc.lpszClassName, "owner", WS_POPUP, 100, 100, 200, 100, nullptr,
                               nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, owner);
    // (A hidden owner: the menu does not need it shown, and under a display
    // without a window manager hiding a shown window is slow.)
    SetTimer(owner, 1, 50, nullptr);
    // TrackPopupMenu runs its own modal loop, which still delivers WM_TIMER to the owner.
    // TPM_RETURNCMD returns the chosen command instead of posting WM_COMMAND.
    TrackPopupMenu(menu_, TPM_LEFTALIGN | TPM_RETURNCMD, 120, 120, 0, owner, nullptr);
    KillTimer(owner, 1);
    DestroyWindow(owner);
    EXPECT_GE(g_painter.calls, 5) << "every item, separator included, went through the painter";
    EXPECT_TRUE(CMenuXP::IsOwnerDrawn(menu_));
}

// MenuCharResult takes item texts, the highlighted position (-1 for none) and a character. A key
// unique to one item executes it. A key shared by several selects the next match after the
// highlighted one, wrapping around.
TEST(MenuMnemonic, PicksTheMarkedItemOrCyclesThroughSeveral) {
    const std::vector<std::string> texts = {"帮助(&H)", "&About", "E&xit\tAlt+X", "&&Literal", "", "&Open", "&Options"};
    struct Case {
        UINT ch;
        int highlighted;
        LRESULT expected;
    };
    // 'a' with position 3 highlighted still executes position 1, because only one item has that
    // key. With 'o', -1 selects 5, 5 moves on to 6, and 6 wraps back to 5. Character 0 matches
    // nothing.
    const Case cases[] = {
        {'h', -1, MAKELRESULT(0, MNC_EXECUTE)},
        {'A', -1, MAKELRESULT(1, MNC_EXECUTE)},
        {'a', 3, MAKELRESULT(1, MNC_EXECUTE)},
        {'x', -1, MAKELRESULT(2, MNC_EXECUTE)},
        {'l', -1, 0},                                  // "&&" is a plain "&"
        {'o', -1, MAKELRESULT(5, MNC_SELECT)},          // two items share the key
        {'o', 5, MAKELRESULT(6, MNC_SELECT)},
        {'o', 6, MAKELRESULT(5, MNC_SELECT)},           // and the choice wraps
        {0, -1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, plm::MenuCharResult(texts, c.highlighted, c.ch)) << c.ch;
    // A trailing '&' with nothing after it gives no key, and a text without '&' has none.
    EXPECT_EQ(0u, plm::MenuAccessKey("末尾&"));
    EXPECT_EQ(0u, plm::MenuAccessKey("显示/隐藏助手"));
}

TEST(MenuXPColours, AdjustmentMovesLightnessAndSaturation) {
    for (COLORREF c : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0xB1, 0x84, 0x2F), RGB(12, 200, 99), RGB(212, 208, 200)})
        EXPECT_EQ(c, CMenuXP::AdjustColor(c, 0, 0)) << std::hex << c;
    EXPECT_EQ(RGB(255, 255, 255), CMenuXP::AdjustColor(RGB(12, 200, 99), 100, 0));
    EXPECT_EQ(RGB(0, 0, 0), CMenuXP::AdjustColor(RGB(12, 200, 99), -100, 0));
    // Pure blue has HSL lightness (255 + 0) / 2, which is 0.5. The expected (128, 128, 255) is
    // lightness about 0.75 at full saturation with the hue unchanged.
    EXPECT_EQ(RGB(128, 128, 255), CMenuXP::AdjustColor(RGB(0, 0, 255), 50, 0));
    // Saturation -100 gives a grey whose lightness is (max + min) / 2 of the input.
    COLORREF grey = CMenuXP::AdjustColor(RGB(200, 40, 40), 0, -100);
    EXPECT_EQ(GetRValue(grey), GetGValue(grey));
    EXPECT_EQ(GetGValue(grey), GetBValue(grey));
    EXPECT_EQ(120, GetRValue(grey));   // the lightness stays: (200 + 40) / 2
    // Darkening a light face keeps its hue and loses lightness.
    COLORREF face = RGB(212, 208, 200);
    COLORREF darker = CMenuXP::AdjustColor(face, -18, 0);
    EXPECT_LT(GetRValue(darker), GetRValue(face));
    // Red staying above blue shows the warm hue of the face colour survives the darkening.
    EXPECT_GT(GetRValue(darker), GetBValue(darker));
}

// Recognition is tied to the BCMenu object's life. Once the object leaves its scope, even the
// popup handle it loaded is no longer recognised.
TEST(BCMenuKit, KnowsItsOwnMenusAndTheirPopups) {
    HMENU foreign = CreatePopupMenu();
    HMENU popup = nullptr;
    {
        BCMenu menu;
        ASSERT_TRUE(menu.LoadMenu(IDR_MENU_HELP));
        // The popup's handle is kept to check again after the BCMenu is gone.
        popup = menu.GetSubMenu(0)->m_hMenu;
        EXPECT_TRUE(BCMenu::IsMenu(menu.m_hMenu));
        EXPECT_TRUE(BCMenu::IsMenu(popup));
        EXPECT_FALSE(BCMenu::IsMenu(foreign));
        EXPECT_FALSE(BCMenu::IsMenu(nullptr));
        // The Help menu's items carry no access keys; a marked one answers.
        EXPECT_EQ(0, BCMenu::FindKeyboardShortcut('h', MF_POPUP, menu.GetSubMenu(0)));
        AppendMenuA(popup, MF_STRING, 40000, "&Refresh");
        // The Help popup has 8 items at positions 0 to 7, so the appended &Refresh sits at 8, and
        // 'r' executes it.
        EXPECT_EQ(MAKELRESULT(8, MNC_EXECUTE), BCMenu::FindKeyboardShortcut('r', MF_POPUP, menu.GetSubMenu(0)));
    }
    EXPECT_FALSE(BCMenu::IsMenu(popup));
    DestroyMenu(foreign);
}

TEST(BCMenuKit, ToolbarImagesComeFromABitmapOfIconSizeCells) {
    BCMenu menu;
    // The icon size is static kit state. 13 by 13 cells fit 52 / 13 = 4 images into the
    // check-state strip.
    BCMenu::SetIconSize(13, 13);
    BCMenu::SetBitmapBackground(RGB(255, 255, 255));
    // 4242 is not a bitmap in the program, so loading fails and leaves no images.
    EXPECT_FALSE(menu.LoadToolbar(4242));
    EXPECT_EQ(0, menu.GetToolbarImageCount());
    ASSERT_TRUE(menu.LoadToolbar(IDB_CHECK_STATES));
    EXPECT_EQ(4, menu.GetToolbarImageCount());
    // Sets the static size back to 16 by 15 so later users of the kit do not see 13 by 13.
    BCMenu::SetIconSize(16, 15);
}

} // namespace
