// The one gradient and title painter of the program's windows: banners at the
// top of dialogs, disk-map backgrounds, owner-drawn button and menu-item
// backgrounds. Every call builds and frees its own bitmap, device context and
// fonts; the text tone is the only thing kept from one call to the next.
#pragma once
#include <cstdint>

#include "platform/framework/Afx.h"

class CTitleBanner {
public:
    // 0 = dark text (0x484848), any other value = light text (0xF0F0F0).
    // Returns the painter so that a Draw can follow in the same expression.
    CTitleBanner* SetLightText(uint8_t light);
    uint8_t GetLightText() const { return m_bLightText; }

    // Paints a gradient from c1 to c2 over `banner` (type 0 vertical from the
    // bottom, 1 diagonal rising to the right, 2 horizontal from the left,
    // 3 diagonal rising to the left), then the title (14 px, bold when the
    // low byte of `bold` is 1) at (textX, banner.top + 16) and the subtitle
    // (12 px) at (textX, banner.top + 36), both "宋体", transparent. `memDC`
    // is a caller's object without a device; it holds the copy source for
    // the length of the call. `icon`, `picture` and `unused` are not used.
    void Draw(CDC* pDC, CDC* memDC, CRect banner, CRect icon, CBitmap* picture, CString title, CString subtitle,
              int textX, COLORREF c1, COLORREF c2, int gradientType, int bold, int unused);

    // A device-dependent bitmap compatible with `hdc` holding the gradient,
    // built from a ramp of `steps` colours (at most 256, at least 2); null
    // when the rectangle is empty or the bitmap cannot be made. The caller
    // deletes it.
    HBITMAP MakeGradientBitmap(HDC hdc, COLORREF c1, COLORREF c2, int width, int height, int gradientType,
                               int steps);

    // The head of the program's dialogs: the blue banner over the top 49
    // pixels of `client` with `title` in dark text, the banner icon at its
    // left and a grey and a white line below it, `lineWidth` long.
    void DrawDialogHeader(CDC* dc, const CRect& client, int lineWidth, const CString& title);

private:
    uint8_t m_bLightText = 0;
};

extern CTitleBanner g_TitleBanner;
