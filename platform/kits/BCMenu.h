// BCMenu: the pop-up menu that an owner-drawn button can carry and open on a
// click. It is an ordinary menu loaded from a resource (the system draws its
// items); the kit adds the process-wide draw mode and toolbar-image settings
// the buttons pass on, the question whether a menu handle belongs to one of
// its menus, the access-key search for WM_MENUCHAR and item measuring for
// WM_MEASUREITEM.
#pragma once
#include "platform/framework/Menu.h"

class BCMenu : public CMenu {
public:
    BCMenu();
    ~BCMenu() override;

    // Process-wide settings for every BCMenu.
    static void SetMenuDrawMode(UINT mode);
    static UINT GetMenuDrawMode();
    static void SetBitmapBackground(COLORREF colour);
    static void SetIconSize(int cx, int cy);

    // Images for the items from a bitmap resource of icon-size cells (the
    // bitmap background colour is transparent). FALSE when it cannot be loaded.
    BOOL LoadToolbar(UINT id);
    int GetToolbarImageCount() const;

    // Whether `menu` is the menu of a BCMenu object or one of its pop-ups.
    static BOOL IsMenu(HMENU menu);
    // The WM_MENUCHAR answer for `menu`: the item whose access key is `character`.
    static LRESULT FindKeyboardShortcut(UINT character, UINT flags, CMenu* menu);

    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

private:
    HIMAGELIST m_images = nullptr;
};
