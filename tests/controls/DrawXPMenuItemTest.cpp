// The menu-item painter: the idle image band and light fill of pop-up items,
// the framed highlight, separators, check boxes, item images and the open
// menu-bar title with its shadow, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>

#include "controls/DrawXPMenuItem.h"
#include "platform/kits/MenuXP.h"
#include "tests/controls/Canvas.h"

namespace {

// The canvas reads this value back for each pixel of the 0xFFFF0000 bitmap that the image list
// draws, so red pixels can be counted by exact match.
constexpr COLORREF kImageRed = RGB(255, 0, 0);

// The colour is read from the system at each call, so the expected colours follow the running
// theme and are not fixed numbers.
COLORREF Face() { return ::GetSysColor(COLOR_BTNFACE); }
// Expected shades go through the same CMenuXP::AdjustColor that the painter uses, with both
// integers passed on unchanged, so a test names a shade by its arguments and not by its value.
COLORREF A(COLORREF c, int l, int s) { return CMenuXP::AdjustColor(c, l, s); }

// The item gets a fixed id and the given text and state. Every other field keeps what Item's
// default construction gives it, and the tests change type or images afterwards where they need
// to.
CMenuXP::Item Text(const char* text, UINT state = 0) {
    CMenuXP::Item item;
    item.id = 32773;
    item.text = text;
    item.state = state;
    return item;
}

// A list with one 16 x 16 picture, all red.
class RedImage {
public:
    // A 16 x 16, 32-bit top-down DIB section is filled and added to the list. ImageList_Add copies
    // the pixels into the list, which is why the bitmap can be deleted straight away.
    RedImage() {
        list = ImageList_Create(16, 16, ILC_COLOR32, 1, 0);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // 256 is the 16 x 16 pixel count. In 32-bit BI_RGB each DWORD is 0xAARRGGBB, so every
        // pixel is full red with full alpha.
        for (int i = 0; i < 256; ++i) static_cast<uint32_t*>(bits)[i] = 0xFFFF0000;  // opaque red
        ImageList_Add(list, bitmap, nullptr);
        ::DeleteObject(bitmap);
    }
    // The list must outlive every draw whose item.images points at it. ChecksAndImages keeps it on
    // the stack for its whole loop.
    ~RedImage() { ImageList_Destroy(list); }
    HIMAGELIST list;
};

// The item covers x 0..199 and y 10..31. Rows 0..9 of a 40-high canvas stay outside it, so row 9
// can show that nothing spills over the top.
const CRect kItem(0, 10, 200, 32);

TEST(DrawXPMenuItem, PopupBackgrounds) {
    const COLORREF light = A(Face(), 75, 0);
    struct Case {
        const char* name;
        UINT state;
        BOOL selected, hotLight, inactive;
        bool framed;
    } cases[] = {
        {"idle", 0, FALSE, FALSE, FALSE, false},
        {"selected", 0, TRUE, FALSE, FALSE, true},
        {"hot", 0, FALSE, TRUE, FALSE, true},
        {"hot but inactive", 0, FALSE, TRUE, TRUE, false},
        {"disabled under the mouse", MFS_DISABLED, TRUE, FALSE, FALSE, false},
    };
    // Each case gets a fresh canvas filled with RGB(1, 2, 3), so any pixel that still holds that
    // colour was not painted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tst::Canvas canvas(200, 40, RGB(1, 2, 3));
        // Every pop-up case must return FALSE. Only the open menu-bar title in MenuBarTitles
        // returns TRUE.
        EXPECT_FALSE(DrawXPMenuItem(&canvas.dc, kItem, Text("关于", c.state), c.selected, FALSE, c.hotLight,
                                    c.inactive, FALSE));
        // In the framed cases the corner pixels and the pixels just inside the corners, (0, 10),
        // (2, 12) and (197, 29), take the inner-frame colour rather than the outer one. (1, 11)
        // and (198, 30) carry a third colour, and the middle at (150, 20) is not the idle fill.
        if (c.framed) {
            EXPECT_EQ(0xE7BFB5u, canvas.At(100, 10));  // outer frame
            EXPECT_EQ(0xF0F2F3u, canvas.At(100, 11));  // inner frame
            EXPECT_EQ(0xE7BFB5u, canvas.At(100, 31));
            for (POINT p : {POINT{0, 10}, POINT{1, 10}, POINT{0, 11}, POINT{2, 12}, POINT{199, 31}, POINT{197, 29}})
                EXPECT_EQ(0xF0F2F3u, canvas.At(p.x, p.y)) << p.x << "," << p.y;
            EXPECT_EQ(0xF3CCB0u, canvas.At(1, 11));
            EXPECT_EQ(0xF3CCB0u, canvas.At(198, 30));
            EXPECT_NE(light, canvas.At(150, 20));
        } else {
            // The idle fill starts at column 22, while columns 0..21 hold a band whose two ends
            // differ. The disabled case also gets this fill although it passes selected = TRUE.
            EXPECT_EQ(light, canvas.At(22, 20));   // the band ends at x = 22
            EXPECT_EQ(light, canvas.At(150, 10));
            EXPECT_EQ(light, canvas.At(199, 31));
            EXPECT_NE(light, canvas.At(21, 20));
            EXPECT_NE(canvas.At(0, 20), canvas.At(21, 20));  // a gradient across the band
        }
        EXPECT_EQ(RGB(1, 2, 3), canvas.At(100, 9));  // nothing outside the item
        // The inactive flag wins first. Any non-zero state, here only MFS_DISABLED, gives the
        // shaded ink; otherwise the ink is the menu-text colour.
        const COLORREF ink = c.inactive ? ::GetSysColor(COLOR_BTNSHADOW)
                             : c.state  ? A(Face(), -18, 0)
                                        : ::GetSysColor(COLOR_MENUTEXT);
        // More than ten ink pixels must appear in x 30..79. The rect in the next line covers x
        // 0..28, where no ink may appear at all.
        EXPECT_GT(canvas.CountColour(CRect(30, 10, 80, 32), ink), 10);  // the text from x = 30
        EXPECT_EQ(0, canvas.CountColour(CRect(0, 10, 29, 32), ink));
    }
}

// The 7-high canvas puts the line on the middle row, 3.
TEST(DrawXPMenuItem, SeparatorIsOneLineFromX30) {
    tst::Canvas canvas(200, 7, RGB(1, 2, 3));
    CMenuXP::Item separator;
    separator.type = MFT_SEPARATOR;
    DrawXPMenuItem(&canvas.dc, CRect(0, 0, 200, 7), separator, FALSE, FALSE, FALSE, FALSE, FALSE);
    const COLORREF line = A(Face(), -18, 0);
    EXPECT_EQ(line, canvas.At(30, 3));
    EXPECT_EQ(line, canvas.At(198, 3));
    EXPECT_NE(line, canvas.At(29, 3));
    EXPECT_NE(line, canvas.At(199, 3));  // the end point is not painted
    // 169 = 198 - 30 + 1 pixels, so the whole canvas holds exactly one one-pixel line from x 30 to
    // x 198 in the line colour.
    EXPECT_EQ(169, canvas.CountColour(CRect(0, 0, 200, 7), line));
}

TEST(DrawXPMenuItem, ChecksAndImages) {
    RedImage red;
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    struct Case {
        const char* name;
        const char* text;
        UINT state;
        bool image;
        BOOL selected;
        // A non-negative offset places the image's top-left at (offset, 10 + offset). With offset
        // 3 it runs from (3, 13) to (18, 28); under the mouse, offset 2 gives (2, 12) to (17, 27).
        int imageOffset;  // -1: no image drawn
        bool box;
    } cases[] = {
        {"image", "帮助", 0, true, FALSE, 3, false},
        {"image under the mouse moves up and left", "帮助", 0, true, TRUE, 2, false},
        {"checked image under the mouse stays", "帮助", MFS_CHECKED, true, TRUE, 3, true},
        {"disabled image is not drawn", "帮助", MFS_DISABLED, true, FALSE, -1, false},
        {"checked without image", "帮助", MFS_CHECKED, false, FALSE, -1, true},
        {"empty text shows only the background", "", MFS_CHECKED, true, FALSE, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tst::Canvas canvas(200, 40);
        CMenuXP::Item item = Text(c.text, c.state);
        if (c.image) {
            item.images = red.list;
            item.image = 0;
        }
        DrawXPMenuItem(&canvas.dc, kItem, item, c.selected, FALSE, FALSE, FALSE, FALSE);
        // 256 red pixels inside x 0..29 mean that the whole image was drawn once and not clipped.
        const int reds = canvas.CountColour(CRect(0, 10, 30, 32), kImageRed);
        if (c.imageOffset < 0) {
            EXPECT_EQ(0, reds);
        } else {
            EXPECT_EQ(256, reds);
            EXPECT_EQ(kImageRed, canvas.At(c.imageOffset, 10 + c.imageOffset));
            EXPECT_EQ(kImageRed, canvas.At(c.imageOffset + 15, 10 + c.imageOffset + 15));
        }
        // The box shows as highlight-coloured pixels at (1, 11) and (19, 30). In the empty-text
        // case the item is checked and has an image, yet neither the box nor the image is drawn.
        EXPECT_EQ(c.box, canvas.At(1, 11) == highlight);
        EXPECT_EQ(c.box, canvas.At(19, 30) == highlight);
        if (c.box && !c.image) {
            // The check mark inside the box, on the box colour.
            const COLORREF box = A(highlight, 70, -57);
            EXPECT_EQ(box, canvas.At(2, 12));
            // More than four pixels in x 5..19, y 12..29 differ from the box fill, so a mark is
            // present.
            EXPECT_GT(canvas.Count(CRect(5, 12, 20, 30), [&](COLORREF p) { return p != box; }), 4);
        }
    }
}

TEST(DrawXPMenuItem, RadioDotOfACheckedRadioItem) {
    tst::Canvas canvas(200, 40);
    CMenuXP::Item item = Text("助手", MFS_CHECKED);
    item.type = MFT_RADIOCHECK;
    DrawXPMenuItem(&canvas.dc, kItem, item, FALSE, FALSE, FALSE, FALSE, FALSE);
    // Integer centre of the rect: (5 + 20) / 2 = 12 and (10 + 32) / 2 = 21.
    const int cx = 12, cy = 21;  // centre of (5, 10, 20, 32)
    EXPECT_EQ(::GetSysColor(COLOR_MENUTEXT), canvas.At(cx - 2, cy));
    // (13, 23) still holds the box fill, while (10, 21), two pixels left of the centre, holds the
    // menu-text colour.
    EXPECT_EQ(A(::GetSysColor(COLOR_HIGHLIGHT), 70, -57), canvas.At(cx + 1, cy + 2));
}

TEST(DrawXPMenuItem, MenuBarTitles) {
    const COLORREF face = Face();
    {
        SCOPED_TRACE("open title");
        tst::Canvas canvas(60, 20, RGB(200, 100, 50));
        // The open menu-bar rect is static CMenuXP state shared across draws and tests. Clearing
        // it first means the check below reads what this draw stored.
        CMenuXP::SetOpenMenuBarRect(CRect());
        EXPECT_TRUE(DrawXPMenuItem(&canvas.dc, CRect(0, 0, 60, 20), Text("帮助"), TRUE, TRUE, FALSE, FALSE, FALSE));
        // The stored rect is the item narrowed by 4 pixels on the right (60 to 56), and the last
        // four columns, 56..59, receive the shadow.
        EXPECT_EQ(CRect(0, 0, 56, 20), CMenuXP::GetOpenMenuBarRect());
        EXPECT_EQ(::GetSysColor(COLOR_3DDKSHADOW), canvas.At(0, 0));
        EXPECT_EQ(::GetSysColor(COLOR_3DDKSHADOW), canvas.At(55, 19));
        EXPECT_EQ(face, canvas.At(57, 1));  // the shadow strip above the shadow
        // Each channel of the face colour is scaled by p percent with integer division. For
        // example, a channel of 200 becomes 200 * 93 / 100 = 186.
        auto dark = [&](int p) { return RGB(GetRValue(face) * p / 100, GetGValue(face) * p / 100, GetBValue(face) * p / 100); };
        // At x = 59 the shading begins between rows 5 and 6. At x = 56 it is already present at
        // row 4, and it falls from 93 % to 78 % further down.
        EXPECT_EQ(dark(93), canvas.At(59, 6));   // column 0 starts at row 2
        EXPECT_EQ(face, canvas.At(59, 5));
        EXPECT_EQ(dark(93), canvas.At(56, 4));   // column 3 starts at row 0
        EXPECT_EQ(dark(78), canvas.At(56, 10));  // and darkens by 15 % from row 3 on
    }
    {
        SCOPED_TRACE("title under the mouse");
        tst::Canvas canvas(60, 20);
        // A hot, unselected title returns FALSE. It gets a frame in 0xB1842F and an inner fill
        // derived from it, and no shadow, so (58, 10) stays face.
        EXPECT_FALSE(DrawXPMenuItem(&canvas.dc, CRect(0, 0, 60, 20), Text("帮助"), FALSE, TRUE, TRUE, FALSE, FALSE));
        EXPECT_EQ(0xB1842Fu, canvas.At(0, 0));
        EXPECT_EQ(A(0xB1842F, 70, -57), canvas.At(3, 3));
        EXPECT_EQ(face, canvas.At(58, 10));
    }
    {
        SCOPED_TRACE("idle title");
        tst::Canvas canvas(60, 20);
        // An idle title leaves both corners in the face colour.
        EXPECT_FALSE(DrawXPMenuItem(&canvas.dc, CRect(0, 0, 60, 20), Text("帮助"), FALSE, TRUE, FALSE, FALSE, FALSE));
        EXPECT_EQ(face, canvas.At(0, 0));
        EXPECT_EQ(face, canvas.At(59, 19));
    }
}

} // namespace
