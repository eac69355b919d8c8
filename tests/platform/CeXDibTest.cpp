// The shaded button's 8-bit pictures: pixel addressing in the stored
// bottom-up, padded layout, the colour-table blend and drawing.
#include <gtest/gtest.h>

#include <windows.h>

#include <numeric>

#include "platform/kits/CeXDib.h"

namespace {

// Sum adds every stored byte over GetLineWidth() * GetHeight(), padding included, so a write that
// touched the padding or fell outside the picture shows as a changed total.
long Sum(const CeXDib& dib) {
    const BYTE* bits = dib.GetBits();
    return std::accumulate(bits, bits + dib.GetLineWidth() * dib.GetHeight(), 0L);
}

TEST(CeXDib, PixelsAreAddressedFromTheTopInBottomUpPaddedRows) {
    CeXDib dib;
    ASSERT_TRUE(dib.Create(10, 5));
    // Each stored row is padded to a multiple of four bytes: 10 one-byte pixels round up to 12.
    EXPECT_EQ(12, dib.GetLineWidth());
    EXPECT_EQ(0, Sum(dib));
    dib.SetPixelIndex(3, 0, 7);   // top row: stored last
    dib.SetPixelIndex(9, 4, 9);   // bottom row: stored first
    // Row y is stored at (height - 1 - y) * line width. With height 5, y = 0 starts at byte 4 *
    // 12, so x = 3 is byte 51.
    EXPECT_EQ(7, dib.GetBits()[4 * 12 + 3]);
    EXPECT_EQ(9, dib.GetBits()[0 * 12 + 9]);
    EXPECT_EQ(7, dib.GetPixelIndex(3, 0));
    EXPECT_EQ(9, dib.GetPixelIndex(9, 4));
    // Writes outside the picture, padding included, change nothing.
    for (auto [x, y] : {std::pair{-1L, 0L}, {10L, 0L}, {11L, 4L}, {0L, -1L}, {0L, 5L}}) dib.SetPixelIndex(x, y, 200);
    // Only the two earlier writes remain, 7 + 9 = 16. None of the 200s landed, not even at x = 10
    // or 11, which lie in the row's padding bytes.
    EXPECT_EQ(16, Sum(dib));
    dib.Clear(1);
    // Clear fills the padding as well: 12 bytes a row times 5 rows, each set to 1, gives 60.
    EXPECT_EQ(12 * 5, Sum(dib));
}

TEST(CeXDib, RefusesSizesAndDepthsItCannotHold) {
    CeXDib dib;
    ASSERT_TRUE(dib.Create(4, 4));
    // Each case is refused: a zero or negative side, a depth of 24, and a 100000 by 100000
    // picture.
    for (auto [w, h, bits] : {std::tuple{0L, 4L, 8}, {4L, 0L, 8}, {-3L, 4L, 8}, {4L, 4L, 24}, {100000L, 100000L, 8}}) {
        EXPECT_FALSE(dib.Create(w, h, bits)) << w << " x " << h << " x " << bits;
        // A failed creation still releases the old picture.
        EXPECT_FALSE(dib.IsValid());
        EXPECT_EQ(nullptr, dib.GetBits());
        ASSERT_TRUE(dib.Create(4, 4));
    }
    CeXDib empty;
    // Cloning from an empty picture leaves this one empty, with its old picture gone.
    dib.Clone(empty);
    EXPECT_FALSE(dib.IsValid());
    dib.SetPixelIndex(0, 0, 1);   // harmless on an empty picture
    dib.BlendPalette(RGB(1, 2, 3), 50);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(dib.Draw(dc, 0, 0));
    DeleteDC(dc);
}

TEST(CeXDib, BlendMovesEveryEntryTowardsTheColour) {
    CeXDib dib;
    ASSERT_TRUE(dib.Create(1, 1));
    dib.SetPaletteIndex(0, 10, 200, 250);
    dib.SetPaletteIndex(1, 255, 0, 3);
    dib.SetPaletteIndex(255, 100, 100, 100);
    dib.BlendPalette(RGB(0, 0, 0), 50);
    // Each channel becomes (entry * (100 - percent) + colour * percent) / 100, truncated. Towards
    // black at 50, 10 gives 5, 255 gives 127 (from 127.5) and 3 gives 1.
    EXPECT_EQ(RGB(5, 100, 125), dib.GetPaletteColor(0));
    EXPECT_EQ(RGB(127, 0, 1), dib.GetPaletteColor(1));
    dib.BlendPalette(RGB(200, 100, 0), 33);
    // Green stays (100 * 67 + 100 * 33) / 100 = 100, and blue becomes 125 * 67 / 100 = 83.75,
    // truncated to 83.
    EXPECT_EQ(RGB(69, 100, 83), dib.GetPaletteColor(0));  // e.g. red (5 * 67 + 200 * 33) / 100
    // Above 100 counts as 100: every entry takes the colour.
    dib.BlendPalette(RGB(12, 34, 56), 150);
    for (int i : {0, 1, 128, 255}) EXPECT_EQ(RGB(12, 34, 56), dib.GetPaletteColor(static_cast<BYTE>(i))) << i;
}

TEST(CeXDib, DrawsAtFullSizeThroughItsColourTable) {
    CeXDib dib;
    ASSERT_TRUE(dib.Create(3, 2));
    dib.SetPaletteIndex(0, 255, 0, 0);
    dib.SetPaletteIndex(1, 0, 0, 255);
    dib.SetPaletteIndex(2, 0, 128, 0);
    dib.SetPixelIndex(0, 0, 1);
    dib.SetPixelIndex(2, 1, 2);
    CeXDib copy;
    copy.Clone(dib);
    copy.SetPixelIndex(1, 0, 2);    // the copy is independent
    // After Clone, changing the copy's pixel left the source's pixel (1, 0) at index 0.
    EXPECT_EQ(0, dib.GetPixelIndex(1, 0));

    BITMAPINFO bi{};
    // An 8 by 8, 32-bit target with a negative height, so it is stored top-down and GetPixel rows
    // match the picture's rows.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(nullptr, target);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    RECT all{0, 0, 8, 8};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The picture's top-left lands at (2, 3). Pixel (0, 0), set to index 1, shows blue there,
    // pixels never set keep index 0 and show red, and pixel (2, 1), set to index 2, shows green at
    // (4, 4).
    ASSERT_TRUE(dib.Draw(dc, 2, 3));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(dc, 2, 3));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 3, 3));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 2, 4));
    EXPECT_EQ(RGB(0, 128, 0), GetPixel(dc, 4, 4));
    // At full size the 3 by 2 picture covers only columns 2 to 4 and rows 3 to 4, so (5, 3) and
    // (2, 5) keep the white from FillRect.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 5, 3)) << "nothing beyond the picture";
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 2, 5));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
}

} // namespace
