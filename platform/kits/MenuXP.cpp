/*
 * Keeps one process-wide state: the painter, the windows with the look, images by command id, and
 * a record for each converted item keyed by a counter. OnInitMenuPopup reads each plain item's
 * text, stores a record and makes the item owner-drawn with the key as its data. OnMeasureItem and
 * OnDrawItem find the record by that key, rebuild an Item from it and from the live menu, and then
 * size or paint the item, painting through an off-screen bitmap. OnMenuChar matches typed keys
 * against the stored texts, and the HLS helpers back AdjustColor.
 */
#include "platform/kits/MenuXP.h"

#include "platform/framework/Wnd.h"
#include "platform/kits/MenuMnemonic.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// An item the kit has made owner-drawn. Once a menu item is owner-drawn the
// system no longer hands its text out reliably, so the kit keeps it. The
// item's data value is the record's key (never 0: 0 marks a menu-bar item).
struct ItemRecord {
    HMENU menu = nullptr;
    // This is the position at conversion time; Describe uses it only for items that have no
    // command id.
    UINT position = 0;
    UINT id = 0;
    UINT type = 0;
    std::string text;
};

struct ImageRef {
    HIMAGELIST images = nullptr;
    int index = -1;
};

struct KitState {
    CMenuXP::ItemPainter painter = nullptr;
    std::set<HWND> xpWindows;
    std::map<UINT, ImageRef> images;
    std::map<ULONG_PTR, ItemRecord> records;
    // Keys start at 1 and only grow, so no record ever has key 0.
    ULONG_PTR nextKey = 1;
    // Painters set this through SetOpenMenuBarRect; OnDrawItem shifts it to screen coordinates.
    CRect openMenuBar;
};

KitState& State() {
    static KitState state;
    return state;
}

// Returns null for keys the kit never issued or has since forgotten; callers then leave the item
// alone.
const ItemRecord* FindRecord(ULONG_PTR key) {
    auto it = State().records.find(key);
    return it == State().records.end() ? nullptr : &it->second;
}

// Records of menus that no longer exist (a pop-up loaded for one showing and
// destroyed afterwards) are dropped whenever a pop-up opens.
void ForgetDestroyedMenus() {
    auto& records = State().records;
    for (auto it = records.begin(); it != records.end();) {
        if (!::IsMenu(it->second.menu)) it = records.erase(it);
        else ++it;
    }
}

// Reads the text by position into a fixed 512-byte buffer and returns an empty string when the
// call fails.
std::string ItemText(HMENU menu, UINT position) {
    char buffer[512] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = buffer;
    info.cch = sizeof buffer - 1;
    if (!::GetMenuItemInfoA(menu, position, TRUE, &info)) return {};
    return buffer;
}

// With no tab, find gives npos, substr keeps the whole text and the shortcut stays empty;
// "Save\tCtrl+S" gives "Save" and "Ctrl+S".
void SplitText(const std::string& whole, CString* text, CString* shortcut) {
    size_t tab = whole.find('\t');
    *text = CString(whole.substr(0, tab));
    *shortcut = tab == std::string::npos ? CString() : CString(whole.substr(tab + 1));
}

CMenuXP::Item Describe(const ItemRecord& record) {
    CMenuXP::Item item;
    item.id = record.id;
    item.type = record.type;
    // Type and state as they are now: the program may check, disable or
    // change items between showings.
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    // By command where there is one (items may have moved since), else by position.
    bool byPosition = record.id == 0;
    // When this lookup fails, the recorded type is kept and the state stays 0, so the item counts
    // as enabled and unchecked.
    if (::GetMenuItemInfoA(record.menu, byPosition ? record.position : record.id, byPosition, &info)) {
        // Owner-drawn is the kit's own addition, so the painter sees the item's original type.
        item.type = info.fType & ~static_cast<UINT>(MFT_OWNERDRAW);
        item.state = info.fState;
    }
    SplitText(record.text, &item.text, &item.shortcut);
    auto image = State().images.find(record.id);
    // Images are keyed by command id, so every item with that id shows the same image; separators
    // never get one.
    if (image != State().images.end() && !(item.type & MFT_SEPARATOR)) {
        item.images = image->second.images;
        item.image = image->second.index;
    }
    return item;
}

// The kit's own painter, used until the program supplies one: system colours.
BOOL PlainPainter(CDC* dc, const CRect& rect, const CMenuXP::Item& item, BOOL selected, BOOL, BOOL, BOOL, BOOL) {
    dc->FillSolidRect(rect, ::GetSysColor(selected && !item.IsDisabled() ? COLOR_HIGHLIGHT : COLOR_MENU));
    if (item.IsSeparator()) {
        // The separator is a one-pixel line across the middle, starting past the 30-pixel image
        // band.
        int y = (rect.top + rect.bottom) / 2;
        dc->FillSolidRect(rect.left + 30, y, rect.Width() - 30, 1, ::GetSysColor(COLOR_BTNSHADOW));
        return FALSE;
    }
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(::GetSysColor(item.IsDisabled() ? COLOR_GRAYTEXT
                                   : selected        ? COLOR_HIGHLIGHTTEXT
                                                     : COLOR_MENUTEXT));
    CMenuXP::BoldFontScope bold(dc, item.IsDefault());
    // Text starts at x 30 and the shortcut is right-aligned 12 pixels in from the right edge,
    // matching the widths OnMeasureItem reserves.
    CRect text(30, rect.top, rect.right, rect.bottom);
    dc->DrawText(item.text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    CRect shortcut(30, rect.top, rect.right - 12, rect.bottom);
    dc->DrawText(item.shortcut, shortcut, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // An enabled item with an image shows the image; otherwise a checked item gets a text mark,
    // "o" for radio items.
    if (item.images && item.image >= 0 && !item.IsDisabled())
        ImageList_Draw(item.images, item.image, dc->m_hDC, rect.left + 3, rect.top + 3, ILD_TRANSPARENT);
    else if (item.IsChecked())
        dc->DrawText(item.IsRadio() ? "o" : "v", CRect(rect.left + 5, rect.top, rect.left + 20, rect.bottom),
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return FALSE;
}

// Hue, lightness and saturation of a colour (lightness and saturation 0..1).
struct Hls {
    double h, l, s;
};

// Example: pure green RGB(0,255,0) gives l 0.5 and d 1, so s is 1/(1+0) = 1, h is (0-0)/1+2 = 2,
// and 2/6 = 1/3.
Hls ToHls(COLORREF c) {
    double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hls out{0, (mx + mn) / 2, 0};
    double d = mx - mn;
    // Greys keep hue and saturation at 0.
    if (d == 0) return out;
    out.s = out.l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (mx == r) out.h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) out.h = (b - r) / d + 2;
    else out.h = (r - g) / d + 4;
    out.h /= 6;
    return out;
}

// Computes one channel piecewise for the HLS-to-RGB conversion, after first wrapping t into the
// 0..1 range.
double HueChannel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// With zero saturation the result is a grey, with all three channels equal to the lightness.
COLORREF FromHls(const Hls& c) {
    double r = c.l, g = c.l, b = c.l;
    if (c.s != 0) {
        double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
        double p = 2 * c.l - q;
        r = HueChannel(p, q, c.h + 1.0 / 3);
        g = HueChannel(p, q, c.h);
        b = HueChannel(p, q, c.h - 1.0 / 3);
    }
    // Clamps before rounding to the nearest byte, so 0.5 becomes lround(127.5) = 128.
    auto byte = [](double v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return RGB(byte(r), byte(g), byte(b));
}

// Positive percentages move towards 1 and negative ones scale towards 0: Shift(0.4, 50) =
// 0.4+0.6*0.5 = 0.7, and Shift(0.4, -50) = 0.4*50/100 = 0.2.
double Shift(double value, int percent) {
    percent = std::clamp(percent, -100, 100);
    return percent > 0 ? value + (1 - value) * percent / 100.0 : value * (100 + percent) / 100.0;
}

} // namespace

void CMenuXP::SetItemPainter(ItemPainter painter) { State().painter = painter; }

void CMenuXP::SetXPLookNFeel(const CWnd* wnd, BOOL on) {
    // A null CWnd, or one without a window, is ignored.
    if (!wnd || !wnd->m_hWnd) return;
    if (on) State().xpWindows.insert(wnd->m_hWnd);
    else State().xpWindows.erase(wnd->m_hWnd);
}

BOOL CMenuXP::GetXPLookNFeel(const CWnd* wnd) {
    if (!wnd || !wnd->m_hWnd) return FALSE;
    auto& windows = State().xpWindows;
    // A window handle can be reused after its window is gone.
    for (auto it = windows.begin(); it != windows.end();) {
        if (!::IsWindow(*it)) it = windows.erase(it);
        else ++it;
    }
    return windows.count(wnd->m_hWnd) ? TRUE : FALSE;
}

void CMenuXP::SetMenuItemImage(UINT id, HIMAGELIST images, int index) {
    if (images) State().images[id] = ImageRef{images, index};
    else State().images.erase(id);
}

void CMenuXP::OnInitMenuPopup(HMENU menu, BOOL xpLook) {
    if (!xpLook || !::IsMenu(menu)) return;
    ForgetDestroyedMenus();
    int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
        if (!::GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        // Items converted at an earlier showing keep their record, so reopening a menu adds no
        // duplicates.
        if ((info.fType & MFT_OWNERDRAW) && FindRecord(info.dwItemData)) continue;  // already the kit's
        if (info.fType & MFT_OWNERDRAW) continue;  // someone else draws it
        ItemRecord record;
        record.menu = menu;
        record.position = static_cast<UINT>(i);
        record.id = info.wID;
        record.type = info.fType;
        // The text is read here, while the item is still a plain string item; separators keep an
        // empty text.
        if (!(info.fType & MFT_SEPARATOR)) record.text = ItemText(menu, static_cast<UINT>(i));
        ULONG_PTR key = State().nextKey++;
        State().records.emplace(key, record);
        // The record's key becomes the item's data, and the measure, draw and menu-char handlers
        // use it to find the record again.
        MENUITEMINFOA change{};
        change.cbSize = sizeof change;
        change.fMask = MIIM_FTYPE | MIIM_DATA;
        change.fType = info.fType | MFT_OWNERDRAW;
        change.dwItemData = key;
        ::SetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &change);
    }
}

BOOL CMenuXP::IsOwnerDrawn(HMENU menu) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    // Checks position 0 only, so an empty menu or a failed call counts as not owner-drawn.
    return ::GetMenuItemInfoA(menu, 0, TRUE, &info) && (info.fType & MFT_OWNERDRAW) ? TRUE : FALSE;
}

BOOL CMenuXP::OnMeasureItem(LPMEASUREITEMSTRUCT mis) {
    if (!mis || mis->CtlType != ODT_MENU) return FALSE;
    const ItemRecord* record = FindRecord(mis->itemData);
    // Items drawn by someone else, or with unknown keys, return FALSE so the owner can handle
    // them.
    if (!record) return FALSE;
    Item item = Describe(*record);
    // Separators get a fixed 10 by 7 size and no text is measured.
    if (item.IsSeparator()) {
        mis->itemWidth = 10;
        mis->itemHeight = 7;
        return TRUE;
    }
    HDC screen = ::GetDC(nullptr);
    CDC dc;
    dc.Attach(screen);
    // Uses the same font that OnDrawItem selects into its surface, so the measured and drawn
    // widths agree.
    HGDIOBJ oldFont = ::SelectObject(screen, ::GetStockObject(DEFAULT_GUI_FONT));
    UINT width = 0, height = 0;
    {
        BoldFontScope bold(&dc, item.IsDefault());
        CRect text;
        dc.DrawText(item.text, text, DT_SINGLELINE | DT_CALCRECT);
        CRect shortcut;
        if (!item.shortcut.IsEmpty()) dc.DrawText(item.shortcut, shortcut, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        // Image band and text start (30), a gap before the shortcut, and the
        // shortcut's right margin (12).
        width = static_cast<UINT>(30 + text.Width() + (item.shortcut.IsEmpty() ? 0 : 24 + shortcut.Width()) + 12);
        // Example: text 60 wide and 13 high with a 40-wide shortcut gives a width of
        // 30+60+24+40+12 = 166 and a height of max(22, 21) = 22.
        height = static_cast<UINT>(std::max(22, text.Height() + 8));
    }
    ::SelectObject(screen, oldFont);
    // Detached before ReleaseDC so the CDC object no longer holds the released handle.
    dc.Detach();
    ::ReleaseDC(nullptr, screen);
    mis->itemWidth = width;
    mis->itemHeight = height;
    return TRUE;
}

BOOL CMenuXP::OnDrawItem(LPDRAWITEMSTRUCT dis, HWND wnd) {
    if (!dis || dis->CtlType != ODT_MENU) return FALSE;
    const ItemRecord* record = FindRecord(dis->itemData);
    if (!record) return FALSE;
    const CRect rect(dis->rcItem);
    // An empty item rectangle counts as handled, with nothing painted.
    if (rect.IsRectEmpty()) return TRUE;

    // The off-screen surface covers the item in the item's own coordinates,
    // starting from what the screen shows there (painters may darken it).
    HDC memory = ::CreateCompatibleDC(dis->hDC);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dis->hDC, rect.Width(), rect.Height());
    // On allocation failure, FALSE lets the owner fall back to CWnd::OnDrawItem.
    if (!memory || !bitmap) {
        if (bitmap) ::DeleteObject(bitmap);
        if (memory) ::DeleteDC(memory);
        return FALSE;
    }
    // Shifting the window origin maps the item's top-left to the bitmap's 0,0, so the same rect
    // works on both surfaces.
    HGDIOBJ oldBitmap = ::SelectObject(memory, bitmap);
    ::SetWindowOrgEx(memory, rect.left, rect.top, nullptr);
    ::BitBlt(memory, rect.left, rect.top, rect.Width(), rect.Height(), dis->hDC, rect.left, rect.top, SRCCOPY);
    HGDIOBJ oldFont = ::SelectObject(memory, ::GetStockObject(DEFAULT_GUI_FONT));

    Item item = Describe(*record);
    CDC dc;
    dc.Attach(memory);
    // When the program has set no painter, the kit's plain painter is used.
    ItemPainter painter = State().painter ? State().painter : PlainPainter;
    BOOL menuBarOpen = painter(&dc, rect, item, (dis->itemState & ODS_SELECTED) != 0, dis->itemData == 0,
                               (dis->itemState & ODS_HOTLIGHT) != 0, (dis->itemState & ODS_INACTIVE) != 0,
                               (dis->itemState & ODS_NOACCEL) != 0);
    // Detached before the memory DC is deleted below, so the CDC no longer refers to it.
    dc.Detach();

    ::BitBlt(dis->hDC, rect.left, rect.top, rect.Width(), rect.Height(), memory, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, oldFont);
    ::SelectObject(memory, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);

    if (menuBarOpen && wnd) {
        // Menu-bar items are drawn on the window's own DC: window coordinates.
        CRect window;
        ::GetWindowRect(wnd, window);
        // Example: a stored title at (40,0)-(90,20) in a window whose top-left is at (100,200)
        // becomes (140,200)-(190,220).
        CRect screen = State().openMenuBar;
        screen.OffsetRect(window.left, window.top);
        State().openMenuBar = screen;
    }
    return TRUE;
}

LRESULT CMenuXP::OnMenuChar(HMENU menu, UINT character, UINT) {
    std::vector<std::string> texts;
    // Stays -1 when no item is highlighted; if several items are highlighted, the last one wins.
    int highlighted = -1;
    int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_DATA;
        ::GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fState & MFS_HILITE) highlighted = i;
        // Kit items use their recorded text because the system no longer reports it reliably;
        // other items are read from the menu.
        const ItemRecord* record = (info.fType & MFT_OWNERDRAW) ? FindRecord(info.dwItemData) : nullptr;
        texts.push_back(record ? record->text : ItemText(menu, static_cast<UINT>(i)));
        // Shortcut texts carry no access keys.
        texts.back() = texts.back().substr(0, texts.back().find('\t'));
    }
    return plm::MenuCharResult(texts, highlighted, character);
}

COLORREF CMenuXP::AdjustColor(COLORREF colour, int lightness, int saturation) {
    Hls hls = ToHls(colour);
    // With nothing to change, the colour is returned as given but with its top byte cleared.
    if (lightness == 0 && saturation == 0) return colour & 0xFFFFFF;
    hls.l = Shift(hls.l, lightness);
    hls.s = Shift(hls.s, saturation);
    return FromHls(hls);
}

void CMenuXP::SetOpenMenuBarRect(const CRect& rect) { State().openMenuBar = rect; }

CRect CMenuXP::GetOpenMenuBarRect() { return State().openMenuBar; }

// The previous pen is kept so the destructor can select it back before deleting the new pen.
CMenuXP::PenScope::PenScope(CDC* dc, COLORREF colour, int width)
    : m_dc(dc->m_hDC), m_pen(::CreatePen(PS_SOLID, width, colour)), m_old(::SelectObject(m_dc, m_pen)) {}

CMenuXP::PenScope::~PenScope() {
    ::SelectObject(m_dc, m_old);
    ::DeleteObject(m_pen);
}

CMenuXP::BrushScope::BrushScope(CDC* dc, COLORREF colour)
    : m_dc(dc->m_hDC), m_brush(::CreateSolidBrush(colour)), m_old(::SelectObject(m_dc, m_brush)) {}

CMenuXP::BrushScope::~BrushScope() {
    ::SelectObject(m_dc, m_old);
    ::DeleteObject(m_brush);
}

// When `bold` is false, or the current font cannot be read or copied, nothing is selected and the
// destructor does nothing.
CMenuXP::BoldFontScope::BoldFontScope(CDC* dc, bool bold) : m_dc(dc->m_hDC) {
    if (!bold) return;
    LOGFONTA lf{};
    if (!::GetObjectA(::GetCurrentObject(m_dc, OBJ_FONT), sizeof lf, &lf)) return;
    lf.lfWeight = FW_BOLD;
    m_font = ::CreateFontIndirectA(&lf);
    if (m_font) m_old = ::SelectObject(m_dc, m_font);
}

CMenuXP::BoldFontScope::~BoldFontScope() {
    if (!m_font) return;
    ::SelectObject(m_dc, m_old);
    ::DeleteObject(m_font);
}
