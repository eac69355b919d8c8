// CMenuXP: the XP-look menu kit. A window with the look turned on gets its
// pop-up menus owner-drawn: when a pop-up opens, every item becomes an
// owner-drawn item that the kit measures, and every item is painted by one
// item painter that the program supplies (SetItemPainter). For each item the
// kit gives the painter an off-screen surface in the item's own coordinates
// with the default GUI font selected, and a description of the item (type,
// state, text and shortcut, image); the surface is copied to the screen when
// the painter returns.
//
// The owner window forwards four messages:
//     OnInitMenuPopup:  CWnd::OnInitMenuPopup first, then
//                       CMenuXP::OnInitMenuPopup(menu, CMenuXP::GetXPLookNFeel(this))
//     OnMeasureItem:    CMenuXP::OnMeasureItem(mis)
//     OnDrawItem:       if (!CMenuXP::OnDrawItem(dis, m_hWnd)) CWnd::OnDrawItem(id, dis)
//     OnMenuChar:       CMenuXP::IsOwnerDrawn(menu) ? CMenuXP::OnMenuChar(menu, ch, flags) : default
// Everything here belongs to the interface thread.
#pragma once
#include "platform/framework/AfxWin32.h"
#include "platform/framework/DC.h"
#include "platform/framework/Rect.h"
#include "platform/framework/String.h"

class CMenuXP {
public:
    // What the painter is told about the item it paints.
    struct Item {
        UINT id = 0;
        UINT type = 0;            // MFT_* without MFT_OWNERDRAW (separator 0x800, radio check 0x200)
        UINT state = 0;           // MFS_* (checked 0x8, disabled 0x3, default 0x1000)
        CString text;             // the text before the first tab
        CString shortcut;         // the text after it
        HIMAGELIST images = nullptr;
        int image = -1;           // index in `images`, -1 for none

        bool IsSeparator() const { return (type & MFT_SEPARATOR) != 0; }
        bool IsRadio() const { return (type & MFT_RADIOCHECK) != 0; }
        bool IsChecked() const { return (state & MFS_CHECKED) != 0; }
        bool IsDisabled() const { return (state & MFS_DISABLED) == MFS_DISABLED; }
        bool IsDefault() const { return (state & MFS_DEFAULT) != 0; }
    };

    // Paints one item on `dc` inside `rect`. Returns TRUE only when it painted
    // an open menu-bar title (the kit then remembers where that title is).
    using ItemPainter = BOOL (*)(CDC* dc, const CRect& rect, const Item& item, BOOL selected, BOOL menuBar,
                                 BOOL hotLight, BOOL inactive, BOOL noAccel);

    CMenuXP() = delete;

    // The program's item painter; null puts the kit's plain painter back.
    static void SetItemPainter(ItemPainter painter);

    static void SetXPLookNFeel(const CWnd* wnd, BOOL on = TRUE);
    static BOOL GetXPLookNFeel(const CWnd* wnd);

    // The image shown beside the item of command `id` (the list must outlive
    // the menus that show it); a null list removes the image.
    static void SetMenuItemImage(UINT id, HIMAGELIST images, int index);

    // ---- messages the owner window forwards ----
    // Makes the pop-up's items owner-drawn when `xpLook` is set.
    static void OnInitMenuPopup(HMENU menu, BOOL xpLook);
    // FALSE for items that are not the kit's.
    static BOOL OnMeasureItem(LPMEASUREITEMSTRUCT mis);
    static BOOL OnDrawItem(LPDRAWITEMSTRUCT dis, HWND wnd);
    static LRESULT OnMenuChar(HMENU menu, UINT character, UINT flags);
    // Whether the menu's first item is owner-drawn.
    static BOOL IsOwnerDrawn(HMENU menu);

    // ---- for painters ----
    // The colour with its lightness and saturation moved by the given
    // percentages (-100 to 100): +p moves p% of the way to the top of the
    // scale, -p takes p% away.
    static COLORREF AdjustColor(COLORREF colour, int lightness, int saturation);
    static void SetOpenMenuBarRect(const CRect& rect);
    // Screen rectangle of the menu-bar title whose menu is open (empty when none).
    static CRect GetOpenMenuBarRect();

    // A solid pen selected into a DC for the life of the object.
    class PenScope {
    public:
        PenScope(CDC* dc, COLORREF colour, int width = 1);
        ~PenScope();
        PenScope(const PenScope&) = delete;
        PenScope& operator=(const PenScope&) = delete;

    private:
        HDC m_dc;
        HPEN m_pen;
        HGDIOBJ m_old;
    };

    // A solid brush selected into a DC for the life of the object.
    class BrushScope {
    public:
        BrushScope(CDC* dc, COLORREF colour);
        ~BrushScope();
        BrushScope(const BrushScope&) = delete;
        BrushScope& operator=(const BrushScope&) = delete;

    private:
        HDC m_dc;
        HBRUSH m_brush;
        HGDIOBJ m_old;
    };

    // When `bold` is set, a bold copy of the DC's current font is selected for
    // the life of the object.
    class BoldFontScope {
    public:
        BoldFontScope(CDC* dc, bool bold);
        ~BoldFontScope();
        BoldFontScope(const BoldFontScope&) = delete;
        BoldFontScope& operator=(const BoldFontScope&) = delete;

    private:
        HDC m_dc;
        HFONT m_font = nullptr;
        HGDIOBJ m_old = nullptr;
    };
};
