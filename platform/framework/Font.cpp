/*
 * Creates fonts for CFont either from every LOGFONT field or from a size in tenths of a point,
 * which is turned into a negative logical height for a given device or for the screen. Each result
 * goes through Attach, so creation returns FALSE when the object already holds a font or the API
 * fails.
 */
#include "platform/framework/Font.h"

#include "platform/framework/DC.h"

#include <cstdlib>

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCSTR faceName) {
    return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, faceName));
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR faceName, CDC* dc) {
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // lfHeight carries tenths of a point here; CreatePointFontIndirect rescales it before the font
    // is made.
    lf.lfHeight = pointSize;
    if (faceName) ::lstrcpynA(lf.lfFaceName, faceName, LF_FACESIZE);
    return CreatePointFontIndirect(&lf, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* logFont, CDC* dc) {
    // The attribute DC supplies the resolution and mapping mode. The screen DC is borrowed only
    // when no device is given and is released below.
    HDC hdc = dc ? dc->m_hAttribDC : ::GetDC(nullptr);
    LOGFONTA lf = *logFont;
    // Tenths of a point to logical units of the device.
    POINT pt{0, ::MulDiv(::GetDeviceCaps(hdc, LOGPIXELSY), logFont->lfHeight, 720)};
    ::DPtoLP(hdc, &pt, 1);
    // The origin is converted as well, and only the difference is kept, so a mapping with a moved
    // origin does not shift the height. At 96 dpi in MM_TEXT, 120 tenths gives MulDiv(96,120,720)
    // = 16, and lfHeight becomes -16.
    POINT origin{0, 0};
    ::DPtoLP(hdc, &origin, 1);
    // A negative height asks GDI to match the character height rather than the cell height.
    lf.lfHeight = -std::abs(pt.y - origin.y);
    if (!dc) ::ReleaseDC(nullptr, hdc);
    return CreateFontIndirect(&lf);
}
