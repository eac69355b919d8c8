// The banner painter's gradients are read back pixel by pixel and compared
// with the ramp: entry i = c1 + (c2 - c1) * i / 255 per channel, rounded half
// away from zero, laid out by gradient type from the bottom row up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/TitleBanner.h"
#include "tests/controls/Canvas.h"

namespace {

int MulDivRounded(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long q = p / c;
    long long r = p % c;
    if (2 * std::llabs(r) >= std::llabs(c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

COLORREF RampEntry(COLORREF c1, COLORREF c2, int i) {
    auto ch = [i](int a, int b) { return a + MulDivRounded(b - a, i, 255); };
    return RGB(ch(GetRValue(c1), GetRValue(c2)), ch(GetGValue(c1), GetGValue(c2)), ch(GetBValue(c1), GetBValue(c2)));
}

// The ramp entry a pixel takes; y counts from the bottom row.
int RampIndex(int type, int x, int y, int width, int height) {
    int index = 0;
    if (type == 0) index = MulDivRounded(256, y, height);
    if (type == 2) index = MulDivRounded(256, x, width);
    if (type == 1 || type == 3) {
        int base = MulDivRounded(128, y, height);
        int top = base + 127;
        index = type == 1 ? base + MulDivRounded(top - base, x, width) : top + MulDivRounded(base - top, x, width);
    }
    return index > 255 ? 255 : index;
}

constexpr COLORREF kC1 = 0x00CC9966;
constexpr COLORREF kC2 = 0x00102030;

// Paints a banner at (left, top) with empty texts.
void PaintBanner(tst::Canvas& canvas, const CRect& banner, int type, COLORREF c1 = kC1, COLORREF c2 = kC2) {
    CDC mem;
    g_TitleBanner.Draw(&canvas.dc, &mem, banner, CRect(), nullptr, "", "", banner.left, c1, c2, type, 1, 0);
    EXPECT_EQ(nullptr, mem.m_hDC) << "the scratch device context is deleted again";
}

struct GradientCase {
    int width, height, type;
};

class BannerGradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(BannerGradient, EveryPixelTakesItsRampEntry) {
    const GradientCase c = GetParam();
    tst::Canvas canvas(c.width + 10, c.height + 10, RGB(1, 2, 3));
    CRect banner(4, 6, 4 + c.width, 6 + c.height);
    PaintBanner(canvas, banner, c.type);
    int wrong = 0;
    for (int ys = 0; ys < c.height && wrong < 5; ++ys) {
        for (int x = 0; x < c.width && wrong < 5; ++x) {
            int y = c.height - 1 - ys;
            COLORREF want = RampEntry(kC1, kC2, RampIndex(c.type, x, y, c.width, c.height));
            COLORREF got = canvas.At(banner.left + x, banner.top + ys);
            if (got != want) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << y << " from the bottom): " << std::hex << got << " want "
                              << want;
            }
        }
    }
    // Nothing outside the banner is touched.
    EXPECT_EQ(RGB(1, 2, 3), canvas.At(banner.left - 1, banner.top));
    EXPECT_EQ(RGB(1, 2, 3), canvas.At(banner.right, banner.bottom - 1));
    EXPECT_EQ(RGB(1, 2, 3), canvas.At(banner.left, banner.bottom));
}

INSTANTIATE_TEST_SUITE_P(Types, BannerGradient,
                         ::testing::Values(GradientCase{40, 200, 0}, GradientCase{300, 60, 1}, GradientCase{300, 23, 2},
                                           GradientCase{300, 60, 3}, GradientCase{7, 511, 0},
                                           GradientCase{5, 600, 0}, GradientCase{700, 3, 2},
                                           GradientCase{1, 1, 0}, GradientCase{1, 9, 2}));

TEST(TitleBanner, NamedEntriesAtTheEdges) {
    // 200 rows of type 0: the bottom row is c1, the top row c2.
    {
        tst::Canvas canvas(20, 200);
        PaintBanner(canvas, CRect(0, 0, 20, 200), 0);
        EXPECT_EQ(kC1, canvas.At(5, 199));
        EXPECT_EQ(kC2, canvas.At(5, 0));
    }
    // 300 x 60, type 1: bottom row entries 0 to 127, top row 126 to 253;
    // type 3 mirrors it.
    {
        tst::Canvas canvas(300, 60);
        PaintBanner(canvas, CRect(0, 0, 300, 60), 1);
        EXPECT_EQ(RampEntry(kC1, kC2, 0), canvas.At(0, 59));
        EXPECT_EQ(RampEntry(kC1, kC2, 127), canvas.At(299, 59));
        EXPECT_EQ(RampEntry(kC1, kC2, 126), canvas.At(0, 0));
        EXPECT_EQ(RampEntry(kC1, kC2, 253), canvas.At(299, 0));
        PaintBanner(canvas, CRect(0, 0, 300, 60), 3);
        EXPECT_EQ(RampEntry(kC1, kC2, 127), canvas.At(0, 59));
        EXPECT_EQ(RampEntry(kC1, kC2, 0), canvas.At(299, 59));
        EXPECT_EQ(RampEntry(kC1, kC2, 253), canvas.At(0, 0));
        EXPECT_EQ(RampEntry(kC1, kC2, 126), canvas.At(299, 0));
    }
    // 511 rows reach entry 255 on the top row; 600 rows go past the ramp on
    // the top rows and stay at its last colour.
    for (int height : {511, 600}) {
        tst::Canvas canvas(3, height);
        PaintBanner(canvas, CRect(0, 0, 3, height), 0);
        EXPECT_EQ(kC2, canvas.At(1, 0)) << height;
        EXPECT_EQ(kC1, canvas.At(1, height - 1)) << height;
    }
}

TEST(TitleBanner, FlatFillsAndDegenerateRectangles) {
    // Equal colours: one flat colour.
    tst::Canvas canvas(120, 40);
    PaintBanner(canvas, CRect(0, 0, 120, 40), 1, 0x00336699, 0x00336699);
    EXPECT_EQ(120 * 40, canvas.CountColour(CRect(0, 0, 120, 40), 0x00336699));
    // One row of type 0, one column of type 2: all c1.
    PaintBanner(canvas, CRect(0, 0, 120, 1), 0);
    EXPECT_EQ(120, canvas.CountColour(CRect(0, 0, 120, 1), kC1));
    PaintBanner(canvas, CRect(0, 0, 1, 40), 2);
    EXPECT_EQ(40, canvas.CountColour(CRect(0, 0, 1, 40), kC1));
}

TEST(TitleBanner, StepCountAboveTheRampSizeActsAs256) {
    tst::Canvas canvas(8, 300);
    HBITMAP a = g_TitleBanner.MakeGradientBitmap(canvas.dc.m_hDC, kC1, kC2, 8, 300, 0, 300);
    HBITMAP b = g_TitleBanner.MakeGradientBitmap(canvas.dc.m_hDC, kC1, kC2, 8, 300, 0, 256);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    auto bitsOf = [&](HBITMAP bmp) {
        std::vector<uint32_t> px(8 * 300);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 8;
        info.bmiHeader.biHeight = 300;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        EXPECT_EQ(300, GetDIBits(canvas.dc.m_hDC, bmp, 0, 300, px.data(), &info, DIB_RGB_COLORS));
        return px;
    };
    EXPECT_EQ(bitsOf(b), bitsOf(a));
    DeleteObject(a);
    DeleteObject(b);
}

TEST(TitleBanner, EmptyBannerGetsNoBitmapButKeepsItsTexts) {
    tst::Canvas canvas(200, 80, RGB(1, 2, 3));
    EXPECT_EQ(nullptr, g_TitleBanner.MakeGradientBitmap(canvas.dc.m_hDC, kC1, kC2, 0, 50, 0, 256));
    EXPECT_EQ(nullptr, g_TitleBanner.MakeGradientBitmap(canvas.dc.m_hDC, kC1, kC2, 50, 0, 2, 256));
    CDC mem;
    g_TitleBanner.SetLightText(0)->Draw(&canvas.dc, &mem, CRect(10, 0, 190, 0), CRect(), nullptr, "Palimor",
                                        "subtitle", 10, kC1, kC2, 0, 1, 0);
    EXPECT_EQ(0, canvas.CountColour(CRect(0, 0, 200, 80), kC1)) << "no background";
    EXPECT_GT(canvas.CountColour(CRect(10, 16, 190, 32), 0x484848), 0) << "the title is written";
    EXPECT_GT(canvas.CountColour(CRect(10, 36, 190, 50), 0x484848), 0) << "the subtitle is written";
}

// Title and subtitle sit 16 and 36 pixels below the banner's top, at text x,
// in the tone the flag gives; the flag stays set for the next caller.
TEST(TitleBanner, TextToneAndPlaces) {
    tst::Canvas canvas(300, 70);
    const CRect banner(0, 0, 300, 70);
    CDC mem;
    g_TitleBanner.SetLightText(1)->Draw(&canvas.dc, &mem, banner, CRect(), nullptr, "Title", "", 48, 0, 0, 0, 1, 0);
    EXPECT_GT(canvas.CountColour(CRect(48, 16, 150, 32), 0xF0F0F0), 0);
    EXPECT_EQ(0, canvas.Count(CRect(0, 0, 48, 70), [](COLORREF c) { return c != 0; })) << "nothing left of text x";
    EXPECT_EQ(0, canvas.Count(CRect(0, 0, 300, 16), [](COLORREF c) { return c != 0; })) << "nothing above the title";

    // Not set again: the previous caller's light tone.
    g_TitleBanner.Draw(&canvas.dc, &mem, banner, CRect(), nullptr, "", "Subtitle", 48, 0, 0, 0, 1, 0);
    EXPECT_GT(canvas.CountColour(CRect(48, 36, 150, 52), 0xF0F0F0), 0);
    EXPECT_EQ(0, canvas.Count(CRect(0, 0, 300, 36), [](COLORREF c) { return c != 0; })) << "the empty title writes nothing";

    g_TitleBanner.SetLightText(0)->Draw(&canvas.dc, &mem, banner, CRect(), nullptr, "Title", "", 48, 0xFFFFFF,
                                        0xFFFFFF, 0, 1, 0);
    EXPECT_GT(canvas.CountColour(CRect(48, 16, 150, 32), 0x484848), 0);
    EXPECT_EQ(0, canvas.CountColour(CRect(0, 0, 300, 70), 0xF0F0F0));
    EXPECT_EQ(0, g_TitleBanner.GetLightText());
}

TEST(TitleBanner, OnlyALowByteOfOneMakesTheTitleBold) {
    auto ink = [](int bold) {
        tst::Canvas canvas(300, 40);
        CDC mem;
        g_TitleBanner.SetLightText(0)->Draw(&canvas.dc, &mem, CRect(0, 0, 300, 40), CRect(), nullptr, "WWWWMMMM", "",
                                            4, 0xFFFFFF, 0xFFFFFF, 0, bold, 0);
        return canvas.Count(CRect(0, 0, 300, 40), [](COLORREF c) { return c != 0xFFFFFF; });
    };
    const int light = ink(2);
    EXPECT_GT(light, 0);
    EXPECT_GT(ink(1), light);
    EXPECT_EQ(ink(1), ink(257));
    EXPECT_EQ(light, ink(0));
}

} // namespace
