/*
 * Builds and shows computed 8-bit backgrounds. SetShade releases all six pictures and sizes new
 * ones to the window rectangle. It gives them a palette that runs from the shadow colour through
 * the face colour to the highlight. It then writes the normal picture's indices according to the
 * effect and granularity, and derives the other pictures from it. OnDrawBackground only blits a
 * prepared picture, so SetShade must run once the window has its size, and again after it changes.
 */
#include "controls/ButtonST/ShadeButtonST.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The runtime's generator gives 0..32767.
int Random() { return std::rand() & 0x7FFF; }

// t³ / 16384, taken in two steps as the shades are defined.
int Cube(int t) { return (t * t * t / 128) / 128; }

// Every write wraps to 8 bits.
BYTE Wrap(int value) { return static_cast<BYTE>(value); }

// Entries 0..128 step from shadow to face in 128 parts; entry 64 is the midpoint of each channel.
// Entries 128..255 then step from just above the face colour up to the pure highlight at 255.
void ShadedTable(CeXDib& dib) {
    const COLORREF s = ::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF f = ::GetSysColor(COLOR_BTNFACE);
    const COLORREF l = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    auto mix = [](COLORREF a, COLORREF b, int i, BYTE (*channel)(COLORREF)) {
        return static_cast<BYTE>((channel(a) * (128 - i) + channel(b) * i) / 128);
    };
    auto r = [](COLORREF c) { return static_cast<BYTE>(GetRValue(c)); };
    auto g = [](COLORREF c) { return static_cast<BYTE>(GetGValue(c)); };
    auto b = [](COLORREF c) { return static_cast<BYTE>(GetBValue(c)); };
    for (int i = 0; i <= 128; ++i)
        dib.SetPaletteIndex(static_cast<BYTE>(i), mix(s, f, i, r), mix(s, f, i, g), mix(s, f, i, b));
    // Entry 128 is overwritten with the first step above the face colour.
    for (int i = 1; i <= 128; ++i)
        dib.SetPaletteIndex(static_cast<BYTE>(127 + i), mix(f, l, i, r), mix(f, l, i, g), mix(f, l, i, b));
}

} // namespace

void CShadeButtonST::SetShade(UINT effect, BYTE granularity, BYTE highlight, BYTE colouring, COLORREF colour) {
    // Releasing first means every early return below leaves the pictures empty rather than stale.
    for (CeXDib* dib : {&m_dNormal, &m_dDown, &m_dDisabled, &m_dOver, &m_dh, &m_dv}) dib->Release();
    CRect window(0, 0, 0, 0);
    if (m_hWnd) GetWindowRect(&window);
    const int W = window.Width();
    const int H = window.Height();
    // Every shade divides by the width and the height: an empty button gets
    // no pictures (and its painter draws nothing).
    if (W <= 0 || H <= 0) return;

    m_dh.Create(std::max(W, 1), 1, 8);
    m_dv.Create(1, std::max(H, 1), 8);
    if (!m_dNormal.Create(W, H, 8)) return;
    for (CeXDib* dib : {&m_dNormal, &m_dh, &m_dv}) ShadedTable(*dib);
    m_dNormal.BlendPalette(colour, colouring);
    for (int x = 0; x < W; ++x) m_dh.SetPixelIndex(x, 0, (x & 1) ? 255 : 0);
    for (int r = 0; r < H; ++r) m_dv.SetPixelIndex(0, H - 1 - r, (r & 1) ? 255 : 0);

    const int g = granularity;
    const int span = 255 - 2 * g;
    // Noise spans -g..g. With g = 8, noiseStep is 32767/16 = 2047, so Random()/2047 gives 0..16,
    // and noise gives -8..8. The span 255 - 2g = 239 leaves a margin of g at each end.
    const int noiseStep = 32767 / std::max(2 * g, 1);
    auto noise = [&] { return Random() / noiseStep - g; };
    BYTE* bits = m_dNormal.GetBits();
    const long line = m_dNormal.GetLineWidth();
    // y counts rows from the bottom, the storage order.
    auto at = [&](int x, int y) -> BYTE& { return bits[static_cast<size_t>(y) * line + static_cast<size_t>(x)]; };
    // Wrap takes the low 8 bits, so an overshoot such as 260 wraps to 4 instead of clamping.
    auto fill = [&](auto value) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) at(x, y) = Wrap(value(x, y));
    };
    auto addNoise = [&] {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) at(x, y) = Wrap(at(x, y) + noise());
    };

    switch (effect) {
    case kDiagonalShade: {
        const int a = span / 2;
        // Since y counts from the bottom, the top-left pixel is lightest. With g = 8 (a = 119), it
        // reaches about 245 on a large button, and the bottom-right pixel about 8.
        fill([&](int x, int y) { return a * y / H + g + (W - x) * a / W + noise(); });
        break;
    }
    case kVerticalShade:
        fill([&](int, int y) { return span * y / H + g + noise(); });
        break;
    case kHorizontalShade:
        fill([&](int x, int) { return (W - x) * span / W + g + noise(); });
        break;
    case kVerticalBump:
        // t runs -127..127 and Cube(127) = 125, so the bump flattens in the middle and steepens at
        // the ends. With g = 8, the value spans 128 ± 117, about 11..245.
        fill([&](int, int y) { return Cube(y * 255 / H - 127) * (128 - g) / 128 + 128 + noise(); });
        break;
    case kHorizontalBump:
        fill([&](int x, int) { return Cube((W - x) * 255 / W - 127) * (128 - g) / 128 + 128 + noise(); });
        break;
    case kSoftBump:
        fill([&](int x, int y) {
            const int s = Cube(y * 255 / H - 127) + Cube((W - x) * 255 / W - 127);
            int p = s * (128 - g) / 128 + 128;
            // The two cubes together can reach ±250, so the sum is clamped to g..255-g before the
            // noise.
            p = std::min(std::max(p, g), 255 - g);
            return p + noise();
        });
        break;
    case kHardBump: {
        fill([&](int, int y) { return Cube(y * 255 / H - 127) * (128 - 2 * g) / 128 + 128 + noise(); });
        const int d = std::min(W / 6, 16);
        const int k = H * H / 4;
        // A button narrower than 6 or lower than 2 pixels has no edges to cut.
        if (d > 0 && k > 0) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int dy = y - H / 2;
                    const int dx = x - W / 2;
                    // w is the half-width left shaded: W/2 - d on the middle row, widening to W/2
                    // at the top and bottom, so the cut edges curve. Take W = 60, H = 20, g = 8: d
                    // = 10, k = 100 and the middle-row w = 20. Columns 51..59 then fall from 123
                    // to 20, and columns 0..9 fall from 247 to 132.
                    const int w = W / 2 - d + dy * dy * d / k;
                    if (dx > w) at(x, y) = Wrap(g + Wrap((W - x) * 128 / d));
                    if (dx + w < 0) at(x, y) = Wrap((255 - g) - Wrap(x * 128 / d));
                }
        }
        addNoise();
        break;
    }
    case kMetal: {
        m_dNormal.Clear(0);
        // Each step maps Random() onto 0..size. With W = 100, stepW is 327 and px reaches 100. A
        // stroke value reaches 40 (32767/819) and a length up to half the smaller side.
        const int stepW = std::max(32767 / W, 1);
        const int stepH = std::max(32767 / H, 1);
        const int stepL = std::max(32767 / std::min(W, H), 1);
        for (int stroke = 0; stroke < 200; ++stroke) {
            const int px = Random() / stepW;
            const int py = Random() / stepH;
            const int length = (Random() / stepL) / 2;
            const BYTE value = Wrap(Random() / (32767 / 40));
            // Here y counts from the top.
            for (int i = 0; i < length; ++i) {
                if (px - i > 0 && py + i < H) m_dNormal.SetPixelIndex(px - i, py + i, value);
                if (px + i < W && py - i > 0) m_dNormal.SetPixelIndex(W - px + i, py - i, value);
            }
        }
        // Taking 40 off the span keeps stroke value plus diagonal shade in range; g = 8 gives a =
        // 99. The added grain here is 0..2g, not centred.
        const int a = (span - 40) / 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) at(x, y) = Wrap(at(x, y) + a * y / H + (W - x) * a / W + Random() / noiseStep);
        break;
    }
    default:
        fill([&](int, int) { return noise() + 128; });
        break;
    }

    m_dDisabled.Clone(m_dNormal);
    m_dOver.Clone(m_dNormal);
    // m_dOver is blended toward the highlight by `highlight`, and m_dDown is cloned from m_dOver
    // after that blend.
    m_dOver.BlendPalette(::GetSysColor(COLOR_BTNHIGHLIGHT), highlight);
    m_dDown.Clone(m_dOver);
}

// The given rectangle is ignored. Hover with a press draws the lit picture shifted one pixel right
// and down; a press without hover draws the normal picture.
DWORD CShadeButtonST::OnDrawBackground(CDC* dc, CRect*) {
    if (m_bHover)
        m_dOver.Draw(dc->m_hDC, m_bPressed ? 1 : 0, m_bPressed ? 1 : 0);
    else
        m_dNormal.Draw(dc->m_hDC, 0, 0);
    return 0;
}

// Forwards to the border painter inherited through the tab class.
DWORD CShadeButtonST::OnDrawBorder(CDC* dc, CRect* rect) { return CBtnSTtab::OnDrawBorder(dc, rect); }
