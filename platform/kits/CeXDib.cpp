/*
 * Builds an 8-bit, 256-colour bottom-up DIB in one byte vector. The vector holds a
 * BITMAPINFOHEADER, then the colour table, then the pixel rows, so Info() and GetBits() point into
 * the same block that SetDIBitsToDevice receives. Create must succeed first: every palette, pixel
 * and draw call checks IsValid and otherwise returns without effect, or returns 0, null or false.
 * Callers address pixels top-down, and the pixel accessors flip the row.
 */
#include "platform/kits/CeXDib.h"

#include <cstring>

namespace {
// The colour table always has this many entries, and biClrUsed records it.
constexpr size_t kColours = 256;
// Far above any button; keeps width x height well inside memory and inside
// the system's 32-bit DIB arithmetic.
constexpr long kMaxSide = 16384;
} // namespace

bool CeXDib::Create(long width, long height, int bitsPerPixel) {
    // Releases first, so a failed Create leaves the object empty instead of keeping the previous
    // image.
    Release();
    if (bitsPerPixel != 8 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    // Rows are padded to a multiple of 4 bytes, as DIB rows must be. Width 5 gives lineWidth 8, so
    // a 5x3 image needs 24 pixel bytes.
    long lineWidth = (width + 3) & ~3L;
    size_t pixels = static_cast<size_t>(lineWidth) * static_cast<size_t>(height);
    // The block is zero-filled, so every palette entry starts black and every pixel starts at
    // index 0.
    m_data.assign(sizeof(BITMAPINFOHEADER) + kColours * sizeof(RGBQUAD) + pixels, 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // positive: rows bottom first
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(pixels);
    header.biClrUsed = kColours;
    std::memcpy(m_data.data(), &header, sizeof header);
    m_width = width;
    m_height = height;
    m_lineWidth = lineWidth;
    return true;
}

void CeXDib::Release() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_width = m_height = m_lineWidth = 0;
}

const BITMAPINFO* CeXDib::Info() const { return reinterpret_cast<const BITMAPINFO*>(m_data.data()); }

size_t CeXDib::PixelOffset() const { return sizeof(BITMAPINFOHEADER) + kColours * sizeof(RGBQUAD); }

BYTE* CeXDib::GetBits() { return IsValid() ? m_data.data() + PixelOffset() : nullptr; }

const BYTE* CeXDib::GetBits() const { return IsValid() ? m_data.data() + PixelOffset() : nullptr; }

void CeXDib::SetPaletteIndex(BYTE index, BYTE red, BYTE green, BYTE blue) {
    if (!IsValid()) return;
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(m_data.data() + sizeof(BITMAPINFOHEADER));
    // RGBQUAD stores blue first. index is a BYTE, so it cannot go past the 256 entries.
    table[index] = RGBQUAD{blue, green, red, 0};
}

COLORREF CeXDib::GetPaletteColor(BYTE index) const {
    if (!IsValid()) return 0;
    const RGBQUAD& q = Info()->bmiColors[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void CeXDib::BlendPalette(COLORREF colour, DWORD percent) {
    if (!IsValid()) return;
    if (percent > 100) percent = 100;
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(m_data.data() + sizeof(BITMAPINFOHEADER));
    // Integer weighted mix: percent 0 keeps the palette and 100 replaces it with the colour. Red
    // 200 blended 25% toward 0 gives (200*75 + 0*25)/100 = 150.
    auto blend = [percent](BYTE channel, BYTE target) {
        return static_cast<BYTE>((channel * (100 - percent) + target * percent) / 100);
    };
    for (size_t i = 0; i < kColours; ++i) {
        table[i].rgbRed = blend(table[i].rgbRed, GetRValue(colour));
        table[i].rgbGreen = blend(table[i].rgbGreen, GetGValue(colour));
        table[i].rgbBlue = blend(table[i].rgbBlue, GetBValue(colour));
    }
}

void CeXDib::Clear(BYTE value) {
    // Covers the padding bytes at the end of each row as well.
    if (IsValid()) std::memset(GetBits(), value, static_cast<size_t>(m_lineWidth) * static_cast<size_t>(m_height));
}

void CeXDib::SetPixelIndex(long x, long y, BYTE value) {
    if (!IsValid() || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    // Row y counted from the top is stored at m_height-1-y, because the bitmap is bottom-up. In a
    // 5x3 image, pixel (2,0) sits at offset 2*8+2 = 18.
    GetBits()[static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(m_lineWidth) + static_cast<size_t>(x)] = value;
}

BYTE CeXDib::GetPixelIndex(long x, long y) const {
    // Out-of-range coordinates return 0, which looks the same as a pixel holding index 0.
    if (!IsValid() || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return GetBits()[static_cast<size_t>(m_height - 1 - y) * static_cast<size_t>(m_lineWidth) + static_cast<size_t>(x)];
}

bool CeXDib::Draw(HDC dc, long x, long y) const {
    if (!IsValid() || !dc) return false;
    // Start scan 0 with m_height lines draws the whole image with its top-left corner at x,y. The
    // result is false when the call draws no lines.
    return SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(m_width), static_cast<DWORD>(m_height), 0, 0, 0,
                             static_cast<UINT>(m_height), GetBits(), Info(), DIB_RGB_COLORS) != 0;
}
