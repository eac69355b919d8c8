// The two picture panes over picture files the tests write: where the scaled
// pane puts a picture in its box (arithmetic, then real paints read back
// from the screen), the full-size pane's picture size and unscaled paint, and
// files that are missing, vanish, or are damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/StaticEx_Pre_Pic.h"
#include "controls/StaticEx_Pre_Pic_Big.h"
#include "tests/controls/PictureFiles.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

struct FitCase {
    int boxWidth, boxHeight, pictureWidth, pictureHeight;
    CRect want;
};

TEST(PicturePaneFit, LimitingSideFillsTheBoxAndTheOtherIsCentred) {
    const FitCase cases[] = {
        // A small picture is enlarged: 15 times, centred left to right.
        {320, 240, 16, 16, CRect(40, 0, 280, 240)},
        // The box's own proportions fill it exactly.
        {320, 240, 160, 120, CRect(0, 0, 320, 240)},
        {320, 240, 640, 480, CRect(0, 0, 320, 240)},
        // Wider than the box: full width, equal bands above and below.
        {320, 240, 400, 100, CRect(0, 80, 320, 160)},
        {320, 240, 64, 16, CRect(0, 80, 320, 160)},
        // Taller: full height, centred left to right.
        {320, 240, 100, 400, CRect(130, 0, 190, 240)},
        // An odd band splits with the smaller half first.
        {321, 240, 16, 16, CRect(40, 0, 280, 240)},
        {100, 100, 4, 1, CRect(0, 37, 100, 62)},
        // Single-pixel pictures and a one-pixel box.
        {50, 20, 1, 1, CRect(15, 0, 35, 20)},
        {1, 1, 1000, 1000, CRect(0, 0, 1, 1)},
    };
    for (const FitCase& c : cases) {
        const CRect got = CStaticEx_Pre_Pic::FitRect(c.boxWidth, c.boxHeight, c.pictureWidth, c.pictureHeight);
        EXPECT_EQ(c.want, got) << c.boxWidth << "x" << c.boxHeight << " box, " << c.pictureWidth << "x"
                               << c.pictureHeight << " picture: got (" << got.left << "," << got.top << ","
                               << got.right << "," << got.bottom << ")";
        EXPECT_LE(got.right, c.boxWidth);
        EXPECT_LE(got.bottom, c.boxHeight);
    }
}

TEST(PicturePaneFit, NothingToDrawForEmptyBoxesOrPictures) {
    const int sizes[][4] = {{0, 240, 16, 16}, {320, 0, 16, 16}, {-5, 240, 16, 16}, {320, 240, 0, 16},
                            {320, 240, 16, -1}, {1, 1, 3000, 1}};
    for (const auto& s : sizes) {
        EXPECT_TRUE(CStaticEx_Pre_Pic::FitRect(s[0], s[1], s[2], s[3]).IsRectEmpty())
            << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
    }
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// A visible host window holding both panes; the panes are given exact pixel
// sizes, and the host is captured whole so that the backgrounds are fresh.
class PicturePane : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gdiplus = std::make_unique<tst::GdiplusSession>(); }
    static void TearDownTestSuite() { s_gdiplus.reset(); }

    static constexpr int kPaneId = 1035;
    static constexpr int kBigId = 1115;
    static constexpr int kBoxWidth = 320;
    static constexpr int kBoxHeight = 240;

    void SetUp() override {
        ASSERT_TRUE(s_gdiplus->Started());
        dir = tst::ScratchFolder("picture-pane");
        tmpl = std::make_unique<tst::DialogTemplate>("预览", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 300);
        tmpl->Static("", kPaneId, 5, 5, 50, 50).Static("", kBigId, 100, 5, 50, 50);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        ASSERT_TRUE(pane.SubclassDlgItem(kPaneId, &host));
        ASSERT_TRUE(big.SubclassDlgItem(kBigId, &host));
        host.MoveWindow(0, 0, 800, 400);
        pane.MoveWindow(10, 10, kBoxWidth, kBoxHeight);
        big.MoveWindow(400, 10, 300, 300);
        WindowDriver::PumpPending();
    }
    void TearDown() override {
        host.DestroyWindow();
        AfxDeleteTempMaps();
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "\\" + name;
        EXPECT_TRUE(tst::WriteFileBytes(path, bytes)) << path;
        return path;
    }

    // The pixels of `control` as the window shows them, in the control's
    // client coordinates.
    struct Shot {
        tst::WindowImage image;
        POINT origin;
        COLORREF At(int x, int y) const { return image.At(origin.x + x, origin.y + y); }
    };
    Shot Capture(CWnd& control) {
        Shot shot{WindowDriver::Capture(host.m_hWnd), {0, 0}};
        CRect hostRect;
        host.GetWindowRect(&hostRect);
        POINT p{0, 0};
        ::ClientToScreen(control.m_hWnd, &p);
        shot.origin = {p.x - hostRect.left, p.y - hostRect.top};
        return shot;
    }
    // The box around the pixels that differ between two shots of a control.
    static CRect Changed(const Shot& before, const Shot& after, int width, int height) {
        CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (before.At(x, y) != after.At(x, y)) {
                    box.left = std::min<int>(box.left, x);
                    box.top = std::min<int>(box.top, y);
                    box.right = std::max<int>(box.right, x + 1);
                    box.bottom = std::max<int>(box.bottom, y + 1);
                }
        return box.left == INT_MAX ? CRect(0, 0, 0, 0) : box;
    }
    // Each quadrant of the drawn picture shows its colour away from the edges.
    static void ExpectQuadrants(const Shot& shot, const CRect& drawn, int tolerance) {
        const int qx = drawn.Width() / 4;
        const int qy = drawn.Height() / 4;
        EXPECT_PRED3(Near, tst::kTopLeft, shot.At(drawn.left + qx, drawn.top + qy), tolerance);
        EXPECT_PRED3(Near, tst::kTopRight, shot.At(drawn.right - 1 - qx, drawn.top + qy), tolerance);
        EXPECT_PRED3(Near, tst::kBottomLeft, shot.At(drawn.left + qx, drawn.bottom - 1 - qy), tolerance);
        EXPECT_PRED3(Near, tst::kBottomRight, shot.At(drawn.right - 1 - qx, drawn.bottom - 1 - qy), tolerance);
    }
    // The smoothing at the picture's edges may leave an edge row or column
    // the background's colour, so the drawn area is known to a pixel.
    static void ExpectRectNear(const CRect& want, const CRect& got) {
        EXPECT_NEAR(want.left, got.left, 1);
        EXPECT_NEAR(want.top, got.top, 1);
        EXPECT_NEAR(want.right, got.right, 1);
        EXPECT_NEAR(want.bottom, got.bottom, 1);
    }

    static std::unique_ptr<tst::GdiplusSession> s_gdiplus;
    std::string dir;
    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    CStaticEx_Pre_Pic pane;
    CStaticEx_Pre_Pic_Big big;
};
std::unique_ptr<tst::GdiplusSession> PicturePane::s_gdiplus;

struct PaintCase {
    const char* name;
    int width, height;
    enum Format { Bmp, Png, Jpeg } format;
    int tolerance;  // JPEG is lossy
};

TEST_F(PicturePane, ScaledPaintFitsTheBox) {
    const PaintCase cases[] = {
        {"small.bmp", 16, 16, PaintCase::Bmp, 2},   {"wide.bmp", 64, 16, PaintCase::Bmp, 2},
        {"tall.bmp", 20, 80, PaintCase::Bmp, 2},    {"large.bmp", 640, 480, PaintCase::Bmp, 2},
        {"small.png", 16, 16, PaintCase::Png, 2},   {"wide.png", 64, 16, PaintCase::Png, 2},
        {"tall.jpg", 48, 160, PaintCase::Jpeg, 24}, {"wide.jpg", 160, 48, PaintCase::Jpeg, 24},
    };
    const Shot empty = Capture(pane);
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tst::PixelFn pixels = tst::Quadrants(c.width, c.height);
        std::string path;
        if (c.format == PaintCase::Png) {
            path = Write(c.name, tst::PngBytes(c.width, c.height, pixels));
        } else {
            path = Write(std::string(c.name) + ".bmp", tst::BmpBytes(c.width, c.height, pixels));
            if (c.format == PaintCase::Jpeg) {
                const std::string jpeg = dir + "\\" + c.name;
                if (!tst::ConvertToJpeg(path, jpeg)) {
                    ADD_FAILURE() << "the system has no JPEG encoder";
                    continue;
                }
                path = jpeg;
            }
        }
        ASSERT_TRUE(CStaticEx_Pre_Pic::IsImageFile(path.c_str()));
        pane.SetImage(path.c_str(), kBoxWidth, kBoxHeight);
        const CRect want = CStaticEx_Pre_Pic::FitRect(kBoxWidth, kBoxHeight, c.width, c.height);
        const Shot shot = Capture(pane);
        ExpectRectNear(want, Changed(empty, shot, kBoxWidth, kBoxHeight));
        ExpectQuadrants(shot, want, c.tolerance);
    }
}

TEST_F(PicturePane, SetImageOnlyStoresAndTheBoxNotTheWindowDecides) {
    const std::string path = Write("q.bmp", tst::BmpBytes(16, 16, tst::Quadrants(16, 16)));
    const Shot empty = Capture(pane);
    // A box smaller than the pane: the picture fits the box, from the pane's corner.
    pane.SetImage(path.c_str(), 100, 50);
    EXPECT_EQ(CString(path.c_str()), pane.GetImagePath());
    EXPECT_EQ(100, pane.GetBoxWidth());
    EXPECT_EQ(50, pane.GetBoxHeight());
    const Shot shot = Capture(pane);
    ExpectRectNear(CRect(25, 0, 75, 50), Changed(empty, shot, kBoxWidth, kBoxHeight));
    ExpectQuadrants(shot, CRect(25, 0, 75, 50), 2);
}

TEST_F(PicturePane, NothingIsPaintedWithoutAPicture) {
    const Shot empty = Capture(pane);
    // Never given a file.
    EXPECT_TRUE(Changed(empty, Capture(pane), kBoxWidth, kBoxHeight).IsRectEmpty());
    // A file that is gone by the next paint.
    const std::string path = Write("gone.bmp", tst::BmpBytes(16, 16, tst::Quadrants(16, 16)));
    pane.SetImage(path.c_str(), kBoxWidth, kBoxHeight);
    EXPECT_FALSE(Changed(empty, Capture(pane), kBoxWidth, kBoxHeight).IsRectEmpty());
    ASSERT_TRUE(::DeleteFileA(path.c_str()));
    EXPECT_TRUE(Changed(empty, Capture(pane), kBoxWidth, kBoxHeight).IsRectEmpty());
    EXPECT_FALSE(CStaticEx_Pre_Pic::IsImageFile(path.c_str()));
    // A folder by the picture's name, and no name at all.
    pane.SetImage(dir.c_str(), kBoxWidth, kBoxHeight);
    EXPECT_TRUE(Changed(empty, Capture(pane), kBoxWidth, kBoxHeight).IsRectEmpty());
    EXPECT_FALSE(CStaticEx_Pre_Pic::IsImageFile(dir.c_str()));
    EXPECT_FALSE(CStaticEx_Pre_Pic::IsImageFile(""));
    // A zero box draws nothing even for a good picture.
    const std::string good = Write("good.bmp", tst::BmpBytes(16, 16, tst::Quadrants(16, 16)));
    pane.SetImage(good.c_str(), 0, 0);
    EXPECT_TRUE(Changed(empty, Capture(pane), kBoxWidth, kBoxHeight).IsRectEmpty());
}

TEST_F(PicturePane, FullSizePaneReportsThePictureAndDrawsItUnscaled) {
    struct Case {
        const char* name;
        int width, height;
        bool png;
    };
    const Case cases[] = {{"a.bmp", 50, 40, false}, {"b.png", 37, 90, true}, {"c.bmp", 400, 350, false}};
    const Shot empty = Capture(big);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pixel its own colour, so that a shift or a scale shows.
        const tst::PixelFn pixels = [](int x, int y) {
            return RGB((x * 5) & 0xFF, (y * 3) & 0xFF, ((x + y) * 7) & 0xFF);
        };
        const std::string path =
            Write(c.name, c.png ? tst::PngBytes(c.width, c.height, pixels) : tst::BmpBytes(c.width, c.height, pixels));
        EXPECT_TRUE(CStaticEx_Pre_Pic_Big::IsImageFile(path.c_str()));
        int width = -7, height = -7;
        ASSERT_EQ(0, big.SetImage(path.c_str(), &width, &height));
        EXPECT_EQ(c.width, width);
        EXPECT_EQ(c.height, height);
        EXPECT_EQ(c.width, big.GetPictureWidth());
        EXPECT_EQ(c.height, big.GetPictureHeight());
        const Shot shot = Capture(big);
        // Within the pane (300 x 300) every pixel is the picture's own; the rest is cut off.
        const int w = std::min(c.width, 300);
        const int h = std::min(c.height, 300);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!Near(shot.At(x, y), pixels(x, y), 1) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(0, wrong);
        EXPECT_EQ(CRect(0, 0, w, h), Changed(empty, shot, 300, 300));
    }
}

TEST_F(PicturePane, FullSizePaneRefusesWhatIsNoPicture) {
    const Shot empty = Capture(big);
    const std::string good = Write("good.bmp", tst::BmpBytes(30, 20, tst::Quadrants(30, 20)));
    const std::string missing = dir + "\\missing.bmp";
    const std::string text = Write("words.png", {'n', 'o', ' ', 'p', 'i', 'c'});
    for (const std::string& path : {missing, text, dir}) {
        SCOPED_TRACE(path);
        int width = 0, height = 0;
        ASSERT_EQ(0, big.SetImage(good.c_str(), &width, &height));
        width = 100;
        height = 100;
        EXPECT_EQ(-1, big.SetImage(path.c_str(), &width, &height));
        EXPECT_EQ(100, width) << "left alone";
        EXPECT_EQ(100, height);
        EXPECT_EQ(CString(path.c_str()), big.GetImagePath());
        EXPECT_EQ(0, big.GetPictureWidth()) << "no size kept from the earlier picture";
        EXPECT_TRUE(Changed(empty, Capture(big), 300, 300).IsRectEmpty());
    }
    // A picture that appears later under a refused name shows only after it is set again.
    EXPECT_EQ(-1, big.SetImage(missing.c_str(), nullptr, nullptr));
    Write("missing.bmp", tst::BmpBytes(30, 20, tst::Quadrants(30, 20)));
    EXPECT_TRUE(Changed(empty, Capture(big), 300, 300).IsRectEmpty());
    EXPECT_EQ(0, big.SetImage(missing.c_str(), nullptr, nullptr));
    EXPECT_EQ(CRect(0, 0, 30, 20), Changed(empty, Capture(big), 300, 300));
}

// Damaged files come off the scanned disk: whatever GDI+ makes of them, no
// pane may crash, and what is plainly no picture is refused and not painted.
TEST_F(PicturePane, DamagedFilesDoNotCrashEitherPane) {
    const Shot emptyPane = Capture(pane);
    const Shot emptyBig = Capture(big);
    for (const tst::DamagedPicture& d : tst::DamagedPictures()) {
        SCOPED_TRACE(d.name);
        const std::string path = Write(d.name, d.bytes);
        const bool image = CStaticEx_Pre_Pic::IsImageFile(path.c_str());
        EXPECT_EQ(image, CStaticEx_Pre_Pic_Big::IsImageFile(path.c_str()));
        if (d.neverAPicture) {
            EXPECT_FALSE(image);
        }
        pane.SetImage(path.c_str(), kBoxWidth, kBoxHeight);
        int width = 100, height = 100;
        const int result = big.SetImage(path.c_str(), &width, &height);
        EXPECT_EQ(image ? 0 : -1, result);
        if (!image) {
            EXPECT_EQ(100, width);
            EXPECT_EQ(100, height);
        } else {
            EXPECT_GT(width, 0);
            EXPECT_GT(height, 0);
        }
        const Shot paneShot = Capture(pane);
        const Shot bigShot = Capture(big);
        if (!image) {
            EXPECT_TRUE(Changed(emptyPane, paneShot, kBoxWidth, kBoxHeight).IsRectEmpty());
            EXPECT_TRUE(Changed(emptyBig, bigShot, 300, 300).IsRectEmpty());
        }
    }
}

// A few damaged header bytes can declare a picture of billions of pixels
// over a small file; decoding one takes gigabytes and minutes, or crashes the
// decoder. Such files are refused before any decoding; up to the limit a
// picture still shows.
TEST_F(PicturePane, OversizedDeclarationsAreNeverDecoded) {
    const Shot emptyPane = Capture(pane);
    const Shot emptyBig = Capture(big);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    const std::string bmp = Write("seed.bmp", tst::BmpBytes(64, 64, tst::Quadrants(64, 64)));
    ASSERT_TRUE(tst::ConvertToJpeg(bmp, dir + "\\seed.jpg")) << "the system has no JPEG encoder";
    std::vector<uint8_t> jpeg = tst::ReadFileBytes(dir + "\\seed.jpg");
    ASSERT_TRUE(tst::PatchJpegSize(jpeg, 30000, 30000));
    files.emplace_back("frame-30000.jpg", jpeg);
    files.emplace_back("zeros-8193.png", tst::ZeroPngBytes(8193, 8192));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = Write(name, bytes);
        EXPECT_FALSE(CStaticEx_Pre_Pic::IsImageFile(path.c_str()));
        int width = 100, height = 100;
        EXPECT_EQ(-1, big.SetImage(path.c_str(), &width, &height));
        EXPECT_EQ(100, width);
        pane.SetImage(path.c_str(), kBoxWidth, kBoxHeight);
        EXPECT_TRUE(Changed(emptyPane, Capture(pane), kBoxWidth, kBoxHeight).IsRectEmpty());
        EXPECT_TRUE(Changed(emptyBig, Capture(big), 300, 300).IsRectEmpty());
    }

    // The same kind of file within the limit decodes and shows (black).
    const std::string small = Write("zeros-small.png", tst::ZeroPngBytes(640, 480));
    ASSERT_TRUE(CStaticEx_Pre_Pic::IsImageFile(small.c_str()));
    pane.SetImage(small.c_str(), kBoxWidth, kBoxHeight);
    const Shot shot = Capture(pane);
    EXPECT_EQ(CRect(0, 0, 320, 240), Changed(emptyPane, shot, kBoxWidth, kBoxHeight));
    EXPECT_EQ(RGB(0, 0, 0), shot.At(160, 120));
    const std::string limit = Write("zeros-8192.png", tst::ZeroPngBytes(8192, 8192));
    int width = 0, height = 0;
    EXPECT_EQ(0, big.SetImage(limit.c_str(), &width, &height));
    EXPECT_EQ(8192, width);
    EXPECT_EQ(8192, height);
}

} // namespace
