// The full-size picture preview from its own template over picture files the
// test writes: the window's size and place from the picture and the screen,
// where the picture shows, what a missing or damaged file gives, and that
// only the close box ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/DLGBigPic.h"
#include "tests/controls/PictureFiles.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

class BigPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gdiplus = std::make_unique<tst::GdiplusSession>(); }
    static void TearDownTestSuite() { s_gdiplus.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_gdiplus->Started());
        dir = tst::ScratchFolder("big-picture");
        fullWidth = GetSystemMetrics(SM_CXFULLSCREEN);
        fullHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    }
    void TearDown() override { AfxDeleteTempMaps(); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "\\" + name;
        EXPECT_TRUE(tst::WriteFileBytes(path, bytes)) << path;
        return path;
    }
    std::string Bmp(const std::string& name, int width, int height) {
        return Write(name, tst::BmpBytes(width, height, tst::Quadrants(width, height)));
    }

    // What the window looked like while it ran.
    struct Seen {
        INT_PTR result = 0;
        CRect window;
        CRect pane;  // in the window's client coordinates
        // The emulator's full-screen height exceeds the screen's own, so a
        // full-screen window reaches below the screen's edge: only what lies
        // on the screen is read.
        tst::WindowImage image;
        POINT client{};  // the client area's corner within the image
    };
    Seen Run(const std::string& path, const std::function<void(CDLGBigPic&)>& more = nullptr) {
        Seen seen;
        CDLGBigPic dlg;
        dlg.SetPicturePath(path.c_str());
        seen.result = WindowDriver::RunModal(dlg, [&] {
            dlg.GetWindowRect(&seen.window);
            CWnd* pane = dlg.GetDlgItem(IDC_BIG_PICTURE);
            pane->GetWindowRect(&seen.pane);
            dlg.ScreenToClient(&seen.pane);
            seen.image = WindowDriver::CaptureOnScreen(dlg.m_hWnd);
            POINT p{0, 0};
            ::ClientToScreen(dlg.m_hWnd, &p);
            seen.client = {p.x - seen.window.left, p.y - seen.window.top};
            if (more) more(dlg);
        });
        return seen;
    }

    static std::unique_ptr<tst::GdiplusSession> s_gdiplus;
    std::string dir;
    int fullWidth = 0, fullHeight = 0;
};
std::unique_ptr<tst::GdiplusSession> BigPicture::s_gdiplus;

TEST_F(BigPicture, WindowTakesThePictureSizeNearTheTopCentre) {
    struct Case {
        int width, height;
        int windowWidth, windowHeight;
    };
    const Case cases[] = {
        {50, 40, 100, 100},     // raised to the smallest window
        {300, 200, 300, 200},   // the picture's own size
        {120, 60, 120, 100},    // each side raised on its own
        {41, 101, 100, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const Seen seen = Run(Bmp("p.bmp", c.width, c.height));
        EXPECT_EQ(WindowDriver::kLeftOpen, seen.result);
        EXPECT_EQ(CRect(fullWidth / 2 - c.windowWidth / 2, CDLGBigPic::kTop, fullWidth / 2 - c.windowWidth / 2 + c.windowWidth,
                        CDLGBigPic::kTop + c.windowHeight),
                  seen.window);
        EXPECT_EQ(CRect(0, 0, c.windowWidth, c.windowHeight), seen.pane);
    }
}

TEST_F(BigPicture, PictureSitsAtTheClientCorner) {
    const Seen seen = Run(Bmp("small.bmp", 50, 40));
    auto at = [&](int x, int y) { return seen.image.At(seen.client.x + x, seen.client.y + y); };
    // Unscaled: the quadrants meet at (25, 20) of the client area.
    EXPECT_EQ(tst::kTopLeft, at(0, 0));
    EXPECT_EQ(tst::kTopLeft, at(24, 19));
    EXPECT_EQ(tst::kTopRight, at(25, 0));
    EXPECT_EQ(tst::kTopRight, at(49, 19));
    EXPECT_EQ(tst::kBottomLeft, at(0, 20));
    EXPECT_EQ(tst::kBottomRight, at(49, 39));
    // Beyond the picture the window's own background.
    const COLORREF beside = at(55, 10);
    const COLORREF below = at(10, 45);
    for (COLORREF c : {tst::kTopLeft, tst::kTopRight, tst::kBottomLeft, tst::kBottomRight}) {
        EXPECT_NE(c, beside);
        EXPECT_NE(c, below);
    }
    EXPECT_EQ(beside, below);
}

TEST_F(BigPicture, APictureAsLargeAsTheScreenFillsTheFullScreenArea) {
    // Exactly as wide, or exactly as tall, as the full-screen area.
    const int sizes[][2] = {{fullWidth, 50}, {60, fullHeight}, {fullWidth + 10, fullHeight + 10}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1]);
        const Seen seen = Run(Bmp("screen.bmp", s[0], s[1]));
        EXPECT_EQ(CRect(0, 0, fullWidth, fullHeight), seen.window);
        EXPECT_EQ(CRect(0, 0, fullWidth, fullHeight), seen.pane);
        EXPECT_EQ(tst::kTopLeft, seen.image.At(seen.client.x + 2, seen.client.y + 2));
    }
    // One pixel less each way still takes the picture's size.
    const Seen seen = Run(Bmp("almost.bmp", fullWidth - 1, fullHeight - 1));
    EXPECT_EQ(CRect(fullWidth / 2 - (fullWidth - 1) / 2, CDLGBigPic::kTop,
                    fullWidth / 2 - (fullWidth - 1) / 2 + fullWidth - 1, CDLGBigPic::kTop + fullHeight - 1),
              seen.window);
}

TEST_F(BigPicture, NoPictureGivesAnEmptySmallestWindow) {
    const Seen good = Run(Bmp("good.bmp", 50, 40));
    std::vector<std::string> paths = {dir + "\\missing.bmp", "", dir};
    for (const tst::DamagedPicture& d : tst::DamagedPictures()) {
        if (d.neverAPicture) paths.push_back(Write(d.name, d.bytes));
    }
    const std::string huge = Write("huge.bmp", [] {
        std::vector<uint8_t> b = tst::BmpBytes(8, 8, [](int, int) { return RGB(1, 2, 3); });
        b[18] = 0x60; b[19] = 0xEA; b[20] = 0x00; b[21] = 0x00;  // width 60000 over 8 small rows
        return b;
    }());
    paths.push_back(huge);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const bool image = CStaticEx_Pre_Pic_Big::IsImageFile(path.c_str());
        const Seen seen = Run(path);
        if (image) {
            // Whatever a decoder makes of a lying header: the window stays within the screen.
            EXPECT_LE(seen.window.Width(), fullWidth);
            EXPECT_LE(seen.window.Height(), fullHeight);
            continue;
        }
        EXPECT_EQ(CRect(fullWidth / 2 - 50, CDLGBigPic::kTop, fullWidth / 2 + 50, CDLGBigPic::kTop + 100), seen.window);
        EXPECT_EQ(CRect(0, 0, 100, 100), seen.pane);
        // Nothing drawn: the client area looks as it does beside a picture.
        const COLORREF background = good.image.At(good.client.x + 80, good.client.y + 60);
        int drawn = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                if (seen.image.At(seen.client.x + x, seen.client.y + y) != background) ++drawn;
        EXPECT_EQ(0, drawn);
    }
}

TEST_F(BigPicture, OnlyTheCloseBoxEndsIt) {
    const std::string path = Bmp("keys.bmp", 60, 60);
    bool openAfterKeys = false;
    const Seen seen = Run(path, [&](CDLGBigPic& dlg) {
        for (UINT key : {VK_ESCAPE, VK_RETURN}) {
            WindowDriver::PressKey(dlg.m_hWnd, key);
            WindowDriver::PumpPending();
        }
        openAfterKeys = dlg.IsWindow() && dlg.IsWindowVisible();
        dlg.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        WindowDriver::PumpUntil([&] { return !dlg.IsWindow() || !dlg.IsWindowVisible(); });
    });
    EXPECT_TRUE(openAfterKeys);
    EXPECT_EQ(IDCANCEL, seen.result);
}

} // namespace
