// CeXDib: an 8-bit device-independent picture with a 256-entry colour table,
// held in memory in the system's own DIB layout (rows bottom first, each row
// padded to a multiple of 4 bytes) so it can be drawn without conversion.
// The shaded button computes its backgrounds in it pixel by pixel.
#pragma once
#include <windows.h>

#include <cstddef>
#include <vector>

class CeXDib {
public:
    CeXDib() = default;
    CeXDib(const CeXDib& other) = default;
    CeXDib& operator=(const CeXDib& other) = default;

    // A new picture of width x height at 8 bits per pixel, every pixel 0 and
    // the colour table black; whatever the object held before is released.
    // False (and an empty object) for a zero size, another depth, or a size
    // too large to hold.
    bool Create(long width, long height, int bitsPerPixel = 8);
    void Release();
    bool IsValid() const { return !m_data.empty(); }

    long GetWidth() const { return m_width; }
    long GetHeight() const { return m_height; }
    // Bytes per stored row (the width padded to a multiple of 4).
    long GetLineWidth() const { return m_lineWidth; }
    // The pixel rows, bottom row first; null when empty.
    BYTE* GetBits();
    const BYTE* GetBits() const;

    // Colour-table entry `index` (0 to 255).
    void SetPaletteIndex(BYTE index, BYTE red, BYTE green, BYTE blue);
    COLORREF GetPaletteColor(BYTE index) const;
    // Moves every entry of the colour table `percent` of the way towards
    // `colour` (above 100 counts as 100).
    void BlendPalette(COLORREF colour, DWORD percent);

    // Every pixel to `value`.
    void Clear(BYTE value = 0);
    // Pixel (x, y), x from the left and y from the top; ignored outside.
    void SetPixelIndex(long x, long y, BYTE value);
    // 0 outside the picture.
    BYTE GetPixelIndex(long x, long y) const;

    // Makes this picture a copy of `source` (empty when it is empty).
    void Clone(const CeXDib& source) { *this = source; }

    // Copies the picture at full size to (x, y) of `dc`.
    bool Draw(HDC dc, long x, long y) const;

private:
    const BITMAPINFO* Info() const;
    size_t PixelOffset() const;

    std::vector<BYTE> m_data;   // header, colour table, pixels
    long m_width = 0;
    long m_height = 0;
    long m_lineWidth = 0;
};
