/*
 * Paints one menu item in two passes: first a background chosen by whether the item is on the menu
 * bar, selected or hot, then its separator or its text, shortcut, check box and image or check
 * mark. Gradients come from the shared title banner drawn with no title or picture. Most colours
 * are the button-face system colour made lighter or darker through CMenuXP::AdjustColor. Between
 * calls it changes only two things: the banner's light-text setting, and, for an open menu-bar
 * title, the rectangle handed to CMenuXP::SetOpenMenuBarRect.
 */
#include "controls/DrawXPMenuItem.h"

#include <algorithm>

#include "controls/TitleBanner.h"

namespace {

constexpr COLORREF kHighlightPen = 0xB1842F;
constexpr COLORREF kBoxTop = 0xFEFDFC;
constexpr COLORREF kBoxBottom = 0xF4D0B5;
constexpr COLORREF kInnerFrame = 0xF0F2F3;
constexpr COLORREF kOuterFrame = 0xE7BFB5;
constexpr COLORREF kCornerInside = 0xF3CCB0;
constexpr COLORREF kBandLeft = 0xEFF0F1;
constexpr COLORREF kBandRight = 0xCEBBB4;
constexpr int kBandRightEdge = 22;  // whatever the item's left edge is
constexpr int kMenuTextLeft = 30;
constexpr int kShortcutMargin = 12;
constexpr int kBarShadow = 4;
constexpr UINT kSystemCheckMark = 32760;  // OBM_CHECK

COLORREF Adjust(COLORREF colour, int lightness, int saturation) {
    return CMenuXP::AdjustColor(colour, lightness, saturation);
}

void Frame(CDC* dc, const CRect& rect, COLORREF colour) {
    CBrush brush(colour);
    dc->FrameRect(rect, &brush);
}

// A gradient of the title banner over `area`, without title or picture.
void Banner(CDC* dc, const CRect& area, COLORREF c1, COLORREF c2, int type, int textX) {
    CDC scratch;
    CBitmap unusedPicture;
    // Every call clears the shared banner's light-text setting before drawing.
    g_TitleBanner.SetLightText(0);
    // The empty picture rectangle and empty strings leave only the gradient from c1 to c2 of the
    // given type.
    g_TitleBanner.Draw(dc, &scratch, area, CRect(0, 0, 0, 0), &unusedPicture, "", "", textX, c1, c2, type, 1, 0);
}

// The shadow right of an open menu-bar title: darkens what is already there.
void BarShadow(CDC* dc, const CRect& r) {
    const int height = r.Height();
    // Columns go right to left from the item's last column, and rows start 4 pixels below its top;
    // each pixel keeps p percent of its colour. The outer column starts at row 2 and keeps 93 %
    // all the way down. The fourth column starts at row 0 and keeps 93, 88, 83, then 78 % for rows
    // 0, 1, 2 and beyond. Each inner column also ends one row sooner, so the shadow deepens inward
    // and downward.
    for (int i = 0; i < kBarShadow; ++i) {
        const int x = r.right - 1 - i;
        const int end = height - i - 1 - (i == 0 ? 1 : 0);
        for (int j = i < 2 ? 2 - i : 0; j < end; ++j) {
            const int y = r.top + 4 + j;
            if (y >= r.bottom) break;
            const int k = j == 0 ? 0 : j == 1 ? (i >= 2 ? 1 : 0) : j == 2 ? std::min(i, 2) : i;
            const int p = 93 - 5 * k;
            const COLORREF c = dc->GetPixel(x, y);
            // Pixels outside the clipping region read as CLR_INVALID and are left alone.
            if (c == CLR_INVALID) continue;
            dc->SetPixelV(x, y, RGB(GetRValue(c) * p / 100, GetGValue(c) * p / 100, GetBValue(c) * p / 100));
        }
    }
}

// The idle look of a pop-up item: the image band and the light rest.
void IdlePopup(CDC* dc, const CRect& r, COLORREF face) {
    // Both pieces meet at the absolute x = 22, whatever the item's left edge is.
    Banner(dc, CRect(r.left, r.top, kBandRightEdge, r.bottom), kBandLeft, kBandRight, 2, r.left);
    dc->FillSolidRect(CRect(kBandRightEdge, r.top, r.right, r.bottom), Adjust(face, 75, 0));
}

// Softens the four corners of the highlight frame.
void Corners(CDC* dc, const CRect& r) {
    const int l = r.left, t = r.top, rt = r.right - 1, bt = r.bottom - 1;
    struct Corner {
        int x, y, sx, sy;  // the corner pixel and the inward direction
    } corners[] = {{l, t, 1, 1}, {rt, t, -1, 1}, {l, bt, 1, -1}, {rt, bt, -1, -1}};
    // For a top-left corner at (0,0), this sets (0,0), (1,0), (0,1) and (2,2) to kInnerFrame and
    // (1,1) to kCornerInside, overwriting the frame pixels there.
    for (const Corner& c : corners) {
        dc->SetPixelV(c.x, c.y, kInnerFrame);
        dc->SetPixelV(c.x + c.sx, c.y, kInnerFrame);
        dc->SetPixelV(c.x, c.y + c.sy, kInnerFrame);
        dc->SetPixelV(c.x + c.sx, c.y + c.sy, kCornerInside);
        dc->SetPixelV(c.x + 2 * c.sx, c.y + 2 * c.sy, kInnerFrame);
    }
}

bool KeyboardCuesOn() {
    BOOL cues = TRUE;
    // If the setting cannot be read, cues count as on, so prefix underlines stay visible.
    if (!::SystemParametersInfoA(SPI_GETKEYBOARDCUES, 0, &cues, 0)) return true;
    return cues != FALSE;
}

} // namespace

BOOL DrawXPMenuItem(CDC* dc, const CRect& rect, const CMenuXP::Item& item, BOOL selected, BOOL menuBar,
                    BOOL hotLight, BOOL inactive, BOOL noAccel) {
    const CRect r = rect;
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    const bool disabled = item.IsDisabled();
    BOOL result = FALSE;
    COLORREF checkColour = 0;

    // ---- background ----
    if (menuBar && selected) {
        // An open menu-bar title is a box 4 pixels narrower than the item. The strip beside it is
        // filled with the button face and then darkened by BarShadow.
        CMenuXP::PenScope pen(dc, ::GetSysColor(COLOR_3DDKSHADOW));
        CMenuXP::BrushScope brush(dc, Adjust(face, 20, 0));
        CRect q = r;
        q.right -= kBarShadow;
        // Only this branch hands the narrowed rectangle to the kit and returns TRUE.
        CMenuXP::SetOpenMenuBarRect(q);
        result = TRUE;
        dc->Rectangle(q);
        dc->FillSolidRect(CRect(q.right, r.top, q.right + kBarShadow, r.bottom), face);
        BarShadow(dc, r);
    } else if (selected || (hotLight && !inactive)) {
        CMenuXP::PenScope pen(dc, kHighlightPen);
        // This colour only fills the highlight box; a checked item recomputes checkColour below
        // before any mark uses it.
        checkColour = disabled ? Adjust(face, 73, 0) : Adjust(kHighlightPen, 70, -57);
        CMenuXP::BrushScope brush(dc, checkColour);
        // A hot menu-bar title that is not open gets the same narrowed box and face strip, but no
        // shadow and no kept rectangle.
        if (menuBar) {
            CRect q = r;
            q.right -= kBarShadow;
            dc->Rectangle(q);
            dc->FillSolidRect(CRect(q.right, r.top, q.right + kBarShadow, r.bottom), face);
        } else if (!disabled) {
            // For an enabled pop-up item under the mouse, the gradient is inset by 2 pixels and
            // then framed twice. The corners come last because they overwrite frame pixels.
            Banner(dc, CRect(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2), kBoxBottom, kBoxTop, 0, r.left + 2);
            CRect inner = r;
            inner.DeflateRect(1, 1);
            Frame(dc, inner, kInnerFrame);
            Frame(dc, r, kOuterFrame);
            Corners(dc, r);
        } else {
            // A disabled pop-up item under the mouse looks the same as an idle one.
            IdlePopup(dc, r, face);
        }
    } else if (!menuBar) {
        IdlePopup(dc, r, face);
    } else {
        dc->FillSolidRect(r, face);
    }

    // ---- content ----
    if (item.IsSeparator()) {
        // A separator is a line across the middle, from 30 pixels right of the left edge to the
        // last column; no text is drawn for it.
        CMenuXP::PenScope pen(dc, Adjust(face, -18, 0));
        const int y = (r.top + r.bottom) / 2;
        dc->MoveTo(r.left + 30, y);
        dc->LineTo(r.right - 1, y);
        return result;
    }
    // An item with empty text gets only its background.
    if (item.text.IsEmpty()) return result;

    // Inactive takes precedence over disabled, which takes precedence over the normal menu-text
    // colour.
    dc->SetTextColor(inactive   ? ::GetSysColor(COLOR_BTNSHADOW)
                     : disabled ? Adjust(face, -18, 0)
                                : ::GetSysColor(COLOR_MENUTEXT));
    dc->SetBkMode(TRANSPARENT);
    // Prefix underlines are hidden only when the caller asks for it and the system keyboard-cue
    // setting is off.
    const UINT prefix = (noAccel && !KeyboardCuesOn()) ? DT_HIDEPREFIX : 0;

    if (menuBar) {
        // The text is centred in the part left of the shadow strip, matching the box drawn above.
        CRect text(r.left, r.top, r.right - kBarShadow, r.bottom);
        dc->DrawText(item.text, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | prefix);
        return result;
    }

    CMenuXP::BoldFontScope bold(dc, item.IsDefault());
    // The text starts at the absolute x = 30, not relative to the item's left edge.
    CRect text(kMenuTextLeft, r.top, r.right, r.bottom);
    dc->DrawText(item.text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | prefix);
    if (!item.shortcut.IsEmpty()) {
        CRect shortcut(kMenuTextLeft, r.top, r.right - kShortcutMargin, r.bottom);
        dc->DrawText(item.shortcut, shortcut, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }

    if (item.IsChecked()) {
        CMenuXP::PenScope pen(dc, ::GetSysColor(COLOR_HIGHLIGHT));
        const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
        // The box colour depends first on disabled, then on selected; the radio dot's corner pixel
        // and the check mark's background use it too.
        checkColour = disabled ? Adjust(face, 73, 0) : selected ? Adjust(highlight, 50, -50) : Adjust(highlight, 70, -57);
        CMenuXP::BrushScope brush(dc, checkColour);
        dc->Rectangle(r.left + 1, r.top + 1, r.left + 20, r.bottom - 1);
    }

    // When an image is present, it takes the place of any mark and is skipped entirely for
    // disabled items. Otherwise a checked item gets a dot or the system check mark.
    const bool hasImage = item.images && item.image >= 0;
    if (hasImage) {
        if (!disabled) {
            // A selected item without a check box draws its image one pixel up and left of the
            // usual offset of 3.
            const int o = (selected && !item.IsChecked()) ? 2 : 3;
            ::ImageList_Draw(item.images, item.image, dc->m_hDC, r.left + o, r.top + o, ILD_TRANSPARENT);
        }
    } else if (item.IsChecked()) {
        const CRect m(r.left + 5, r.top, r.left + 20, r.bottom);
        if (item.IsRadio()) {
            // The mark column runs from left + 5 to left + 20, so cx is left + 12. The ellipse
            // spans cx - 4 to cx + 3, and one pixel at (cx + 1, cy + 2) is then set back to
            // checkColour.
            const int cx = (m.left + m.right) / 2, cy = (r.top + r.bottom) / 2;
            const COLORREF dot = disabled ? Adjust(face, -27, 0) : ::GetSysColor(COLOR_MENUTEXT);
            CMenuXP::PenScope pen(dc, dot);
            CMenuXP::BrushScope brush(dc, dot);
            dc->Ellipse(cx - 4, cy - 3, cx + 3, cy + 4);
            dc->SetPixelV(cx + 1, cy + 2, checkColour);
        } else {
            dc->SetBkColor(checkColour);
            // The system bitmap is loaded on every call and deleted right after drawing; if
            // loading fails, no mark is drawn.
            HBITMAP mark = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(kSystemCheckMark));
            if (mark) {
                ::DrawStateA(dc->m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(mark), 0, m.left, r.top + 3,
                             m.Width(), r.Height(), DST_BITMAP | DSS_NORMAL);
                ::DeleteObject(mark);
            }
        }
    }
    // Stays FALSE except in the open menu-bar title branch.
    return result;
}
