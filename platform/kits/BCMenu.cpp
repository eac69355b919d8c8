/*
 * Keeps the draw mode, bitmap background colour and icon size in one function-local static shared
 * by every BCMenu. Each object registers its address in a live set in its constructor and removes
 * it in its destructor, so IsMenu searches only menus of existing objects and their pop-ups. Each
 * object owns at most one image list: LoadToolbar replaces it and the destructor destroys it.
 * FindKeyboardShortcut and MeasureItem both read item text through GetMenuStringA.
 */
#include "platform/kits/BCMenu.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/kits/MenuMnemonic.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

struct Settings {
    UINT drawMode = 0;
    COLORREF background = RGB(192, 192, 192);
    int iconX = 16;
    int iconY = 15;
};

Settings& Shared() {
    static Settings settings;
    return settings;
}

// Holds raw pointers. The destructor's erase is what keeps destroyed objects out of IsMenu's
// search.
std::set<const BCMenu*>& LiveMenus() {
    static std::set<const BCMenu*> menus;
    return menus;
}

// The depth limit of 16 levels stops the recursion on a menu that reaches itself. An item with no
// pop-up gives a null submenu, which ends that branch.
bool Contains(HMENU root, HMENU wanted, int depth) {
    if (!root || depth > 16) return false;
    if (root == wanted) return true;
    int count = ::GetMenuItemCount(root);
    for (int i = 0; i < count; ++i)
        if (Contains(::GetSubMenu(root, i), wanted, depth + 1)) return true;
    return false;
}

// Text longer than 511 characters is cut off. A failed call leaves the zeroed buffer, so the
// result is an empty string.
std::string MenuText(HMENU menu, UINT item, UINT flags) {
    char buffer[512] = {};
    ::GetMenuStringA(menu, item, buffer, sizeof buffer, flags);
    return buffer;
}

} // namespace

BCMenu::BCMenu() { LiveMenus().insert(this); }

BCMenu::~BCMenu() {
    LiveMenus().erase(this);
    if (m_images) ImageList_Destroy(m_images);
}

void BCMenu::SetMenuDrawMode(UINT mode) { Shared().drawMode = mode; }

UINT BCMenu::GetMenuDrawMode() { return Shared().drawMode; }

void BCMenu::SetBitmapBackground(COLORREF colour) { Shared().background = colour; }

// Sizes below 1 become 1; for example, (0, -3) gives a 1x1 cell.
void BCMenu::SetIconSize(int cx, int cy) {
    Shared().iconX = std::max(1, cx);
    Shared().iconY = std::max(1, cy);
}

BOOL BCMenu::LoadToolbar(UINT id) {
    // iconX is the width of each cell, and the system derives the image count from the bitmap
    // width. The background colour is used as the transparent mask.
    HIMAGELIST images = ImageList_LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), Shared().iconX, 1,
                                             Shared().background, IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (!images) return FALSE;
    // The old list is destroyed only after the new one has loaded, so a failed load keeps the
    // previous images.
    if (m_images) ImageList_Destroy(m_images);
    m_images = images;
    return TRUE;
}

int BCMenu::GetToolbarImageCount() const { return m_images ? ImageList_GetImageCount(m_images) : 0; }

BOOL BCMenu::IsMenu(HMENU menu) {
    if (!menu) return FALSE;
    for (const BCMenu* m : LiveMenus())
        if (Contains(m->m_hMenu, menu, 0)) return TRUE;
    return FALSE;
}

LRESULT BCMenu::FindKeyboardShortcut(UINT character, UINT, CMenu* menu) {
    if (!menu || !menu->m_hMenu) return 0;
    std::vector<std::string> texts;
    int highlighted = -1;
    int count = menu->GetMenuItemCount();
    for (int i = 0; i < count; ++i) {
        if (menu->GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) highlighted = i;
        std::string text = MenuText(menu->m_hMenu, static_cast<UINT>(i), MF_BYPOSITION);
        // Cuts each text at its first tab, which drops the accelerator column: "&Open\tCtrl+O"
        // becomes "&Open". The highlighted position is -1 when no item is highlighted.
        texts.push_back(text.substr(0, text.find('\t')));
    }
    return plm::MenuCharResult(texts, highlighted, character);
}

void BCMenu::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    if (!mis) return;
    std::string text = MenuText(m_hMenu, mis->itemID, MF_BYCOMMAND);
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(screen, ::GetStockObject(DEFAULT_GUI_FONT));
    RECT rc{};
    ::DrawTextA(screen, text.c_str(), -1, &rc, DT_SINGLELINE | DT_CALCRECT);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    // Room for an image cell on the left and a margin on each side.
    mis->itemWidth = static_cast<UINT>(Shared().iconX + 8 + (rc.right - rc.left) + 16);
    mis->itemHeight = static_cast<UINT>(std::max<LONG>(Shared().iconY + 4, rc.bottom - rc.top + 6));
}
