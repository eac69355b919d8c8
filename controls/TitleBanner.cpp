/*
 * Paints a two-colour gradient and up to two lines of text: MakeGradientBitmap builds a colour
 * ramp, fills a 32-bit pixel buffer row by row and turns it into a bitmap, which Draw copies
 * through a temporary memory context before writing the title and subtitle. DrawDialogHeader
 * drives Draw with fixed colours and places, then adds an icon and two lines.
 */
#include "controls/TitleBanner.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "res/resource.h"

CTitleBanner g_TitleBanner;

namespace {

constexpr int kMaxSteps = 256;
constexpr COLORREF kDarkText = 0x484848;
constexpr COLORREF kLightText = 0xF0F0F0;

// One channel of a ramp entry: c1 + (c2 - c1) * i / (steps - 1), rounded.
BYTE RampChannel(int from, int to, int i, int steps) {
    // MulDiv rounds: from 0 to 100 over 3 steps, the middle entry is 0 + 100 * 1 / 2 = 50; entry
    // steps - 1 is always the end colour.
    return static_cast<BYTE>(from + ::MulDiv(to - from, i, steps - 1));
}

void CreateBannerFont(CFont& font, int height, int weight) {
    font.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "宋体");
}

} // namespace

CTitleBanner* CTitleBanner::SetLightText(uint8_t light) {
    m_bLightText = light;
    return this;
}

HBITMAP CTitleBanner::MakeGradientBitmap(HDC hdc, COLORREF c1, COLORREF c2, int width, int height,
                                         int gradientType, int steps) {
    // An empty rectangle gets no bitmap (and no division by its size).
    if (width <= 0 || height <= 0) return nullptr;
    // At least 2 keeps steps - 1 in RampChannel above zero; at most 256 keeps the ramp inside its
    // array.
    steps = std::clamp(steps, 2, kMaxSteps);

    uint32_t ramp[kMaxSteps];
    for (int i = 0; i < steps; ++i) {
        BYTE r = RampChannel(GetRValue(c1), GetRValue(c2), i, steps);
        BYTE g = RampChannel(GetGValue(c1), GetGValue(c2), i, steps);
        BYTE b = RampChannel(GetBValue(c1), GetBValue(c2), i, steps);
        // A COLORREF keeps red in its low byte and a 32-bit BI_RGB pixel keeps blue there, so the
        // channels are reordered.
        ramp[i] = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
    // Tall or wide banners (twice the step count or more) reach one past the
    // last entry on their last rows or columns: those take the last colour.
    auto at = [&](int index) { return ramp[std::clamp(index, 0, steps - 1)]; };

    std::vector<uint32_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const int half = steps / 2;
    // Rows run from the bottom of the picture (a bottom-up bitmap).
    for (int y = 0; y < height; ++y) {
        uint32_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        switch (gradientType) {
        case 1:
        case 3: {
            // base climbs from 0 on the bottom row to about half at the top, and each row spans
            // half entries between base and top. With 256 steps and 49 rows, the bottom row spans
            // 0 to 127 and the top row 125 to 252; type 1 runs from base at the left, type 3 from
            // top at the left.
            const int base = ::MulDiv(half, y, height);
            const int top = base + half - 1;
            for (int x = 0; x < width; ++x)
                row[x] = gradientType == 1 ? at(base + ::MulDiv(top - base, x, width))
                                           : at(top + ::MulDiv(base - top, x, width));
            break;
        }
        case 2:
            // Example: 400 columns, column 200 takes entry 256 * 200 / 400 = 128.
            for (int x = 0; x < width; ++x) row[x] = at(::MulDiv(steps, x, width));
            break;
        default: {  // 0, and any type no caller passes
            // With 256 steps and 49 rows, row 24 takes entry 256 * 24 / 49 = 125.4, rounded to
            // 125.
            const uint32_t colour = at(::MulDiv(steps, y, height));
            std::fill(row, row + width, colour);
            break;
        }
        }
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // CBM_INIT copies the pixels into the bitmap now, so the buffer can go when the function
    // returns.
    return ::CreateDIBitmap(hdc, &info.bmiHeader, CBM_INIT, pixels.data(), &info, DIB_RGB_COLORS);
}

void CTitleBanner::Draw(CDC* pDC, CDC* memDC, CRect banner, CRect /*icon*/, CBitmap* /*picture*/, CString title,
                        CString subtitle, int textX, COLORREF c1, COLORREF c2, int gradientType, int bold,
                        int /*unused*/) {
    HBITMAP gradient =
        MakeGradientBitmap(pDC->m_hDC, c1, c2, banner.Width(), banner.Height(), gradientType, kMaxSteps);
    // A failed bitmap skips only the background; the text is still drawn.
    if (gradient) {
        memDC->CreateCompatibleDC(pDC);
        HGDIOBJ previous = memDC->SelectObject(static_cast<HGDIOBJ>(gradient));
        pDC->BitBlt(banner.left, banner.top, banner.Width(), banner.Height(), memDC, 0, 0, SRCCOPY);
        // The gradient is deselected before it is deleted, since a bitmap still selected into a
        // context cannot be deleted.
        memDC->SelectObject(previous);
        ::DeleteObject(gradient);
        memDC->DeleteDC();
    }

    CFont titleFont;
    CFont subtitleFont;
    CreateBannerFont(titleFont, 14, (bold & 0xFF) == 1 ? FW_BOLD : FW_LIGHT);
    CreateBannerFont(subtitleFont, 12, FW_LIGHT);

    HGDIOBJ oldFont = pDC->SelectObject(static_cast<HGDIOBJ>(titleFont.m_hObject));
    COLORREF oldColour = pDC->SetTextColor(m_bLightText ? kLightText : kDarkText);
    pDC->SetBkMode(TRANSPARENT);
    if (!title.IsEmpty()) pDC->TextOut(textX, banner.top + 16, title);
    pDC->SelectObject(oldFont);
    pDC->SelectObject(static_cast<HGDIOBJ>(subtitleFont.m_hObject));
    if (!subtitle.IsEmpty()) pDC->TextOut(textX, banner.top + 36, subtitle);
    pDC->SetTextColor(oldColour);
    pDC->SelectObject(oldFont);
    // The fonts are deleted with their objects; the background mode stays transparent.
}

void CTitleBanner::DrawDialogHeader(CDC* dc, const CRect& c, int lineWidth, const CString& title) {
    CDC bannerDC;
    CBitmap picture;
    picture.LoadBitmap(IDB_HEADER_LEFT);
    // Resets the shared painter to dark text, which later callers of g_TitleBanner then inherit.
    SetLightText(0)->Draw(dc, &bannerDC, CRect(c.left, c.top, c.right, c.top + 49),
                          CRect(c.left + 6, c.top + 8, c.left + 38, c.top + 40), &picture, title, "", c.left + 48,
                          0xCC9966, 0xCC9933, 3, 1, 1);
    HICON banner = static_cast<HICON>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_BANNER), IMAGE_ICON,
                                                   ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    if (banner) {
        dc->DrawIcon(c.left + 6, c.top + 8, banner);
        ::DestroyIcon(banner);
    }
    CPen dark, light;
    dark.CreatePen(PS_SOLID, 1, 0xA4A0A0);
    light.CreatePen(PS_SOLID, 1, 0xFFFFFF);
    CPen* old = dc->SelectObject(&dark);
    // The lines start at x 0 and rows 50 and 51 of the device, not at the client rectangle's own
    // corner.
    dc->MoveTo(0, 50);
    dc->LineTo(lineWidth, 50);
    dc->SelectObject(&light);
    dc->MoveTo(0, 51);
    dc->LineTo(lineWidth, 51);
    dc->SelectObject(old);
}
