// What the system draws and places for the program under the emulator: the
// "宋体" stand-in draws Chinese in every weight the program asks for, the
// close box of a window frame shows the Marlett cross, not the letter "r"
// that stands for it when Marlett is missing, and the shell's folder browser
// opens centred on the window it belongs to, not in a screen corner.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/FolderBrowserSeam.h"

namespace {

constexpr int kBox = 48;

// The pixels of a kBox x kBox drawing darker than `dark`, row by row.
std::vector<bool> Ink(const std::function<void(HDC, RECT)>& draw, int dark = 64) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kBox;
    bi.bmiHeader.biHeight = -kBox;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, dib);
    RECT box{0, 0, kBox, kBox};
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    draw(dc, box);
    GdiFlush();
    std::vector<bool> ink(kBox * kBox);
    const auto* p = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < kBox * kBox; ++i) {
        const int grey = (((p[i] >> 16) & 0xFF) + ((p[i] >> 8) & 0xFF) + (p[i] & 0xFF)) / 3;
        ink[i] = grey < dark;
    }
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return ink;
}

// Share of the ink that a left-right mirror keeps on ink (1: symmetric).
double MirrorMatch(const std::vector<bool>& ink) {
    int all = 0, kept = 0;
    for (int y = 0; y < kBox; ++y)
        for (int x = 0; x < kBox; ++x)
            if (ink[y * kBox + x]) {
                ++all;
                if (ink[y * kBox + (kBox - 1 - x)]) ++kept;
            }
    return all ? static_cast<double>(kept) / all : 0;
}

TEST(SystemDrawing, CloseBoxShowsTheCrossNotTheLetterR) {
    const std::vector<bool> cross =
        Ink([](HDC dc, RECT box) { DrawFrameControl(dc, &box, DFC_CAPTION, DFCS_CAPTIONCLOSE); });
    // The letter that stands in for the cross when the glyph font is missing,
    // drawn in the frame's place.
    const std::vector<bool> letter = Ink([](HDC dc, RECT box) {
        HFONT font = CreateFontA(-kBox / 2, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, "r", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, old);
        DeleteObject(font);
    });
    int crossInk = 0;
    for (bool b : cross) crossInk += b;
    std::string art;
    for (int y = 0; y < kBox; ++y) {
        for (int x = 0; x < kBox; ++x) art += cross[y * kBox + x] ? '#' : '.';
        art += '\n';
    }
    ASSERT_GT(crossInk, kBox) << "the close box draws no glyph";
    EXPECT_GT(MirrorMatch(cross), 0.9) << "the close box's glyph is not a cross:\n" << art;
    EXPECT_LT(MirrorMatch(letter), 0.7) << "the comparison cannot tell an r";
    // Both diagonals carry ink near the glyph's corners, as a cross's do.
    int left = kBox, right = -1;
    for (int y = 0; y < kBox; ++y)
        for (int x = 0; x < kBox; ++x)
            if (cross[y * kBox + x]) left = std::min(left, x), right = std::max(right, x);
    int top = -1, bottom = -1;
    for (int y = 0; y < kBox && top < 0; ++y)
        if (cross[y * kBox + left] || cross[y * kBox + right]) top = y;
    for (int y = kBox - 1; y >= 0 && bottom < 0; --y)
        if (cross[y * kBox + left] || cross[y * kBox + right]) bottom = y;
    EXPECT_TRUE(cross[top * kBox + left] && cross[top * kBox + right]) << "no cross arms at the top";
    EXPECT_TRUE(cross[bottom * kBox + left] && cross[bottom * kBox + right]) << "no cross arms at the bottom";
}

// Two different characters in "宋体" at the program's sizes and weights draw
// different ink: a missing glyph draws the same empty box for both.
TEST(SystemDrawing, SongFaceDrawsChineseInEveryWeight) {
    for (int weight : {300, FW_NORMAL, FW_BOLD})
        for (int height : {12, 13, 14, 17}) {
            auto glyph = [&](const char* text) {
                return Ink([&](HDC dc, RECT) {
                    HFONT font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0,
                                             0, 0, "宋体");
                    HGDIOBJ old = SelectObject(dc, font);
                    SetBkMode(dc, TRANSPARENT);
                    TextOutA(dc, 4, 4, text, static_cast<int>(strlen(text)));
                    SelectObject(dc, old);
                    DeleteObject(font);
                }, 192);  // the light weights are smoothed to grey
            };
            const std::vector<bool> a = glyph("本"), b = glyph("盘");
            EXPECT_NE(a, b) << "weight " << weight << ", " << height << " px: both draw the same box";
            EXPECT_NE(std::count(a.begin(), a.end(), true), 0) << "weight " << weight << ", " << height << " px";
        }
}

// Where the browser showed, found by a thread timer that its modal loop
// serves: the timer reads the browser's place and cancels it.
struct BrowserWatch {
    static inline HWND owner = nullptr;
    static inline RECT seen{};
    static inline bool found = false;
    static BOOL CALLBACK Look(HWND wnd, LPARAM) {
        char cls[32] = {};
        GetClassNameA(wnd, cls, sizeof cls);
        if (wnd == owner || !IsWindowVisible(wnd) || std::string(cls) != "#32770") return TRUE;
        GetWindowRect(wnd, &seen);
        found = true;
        PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
        return FALSE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (!found) EnumThreadWindows(GetCurrentThreadId(), Look, 0);
    }
};

TEST(SystemDrawing, FolderBrowserOpensCentredOnItsOwnersWindow) {
    plm::SetFolderBrowserHandler({});
    // Off the screen's centre, so that a browser centred on the screen fails.
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE | WS_BORDER, 40, 60, 640, 480, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    // The command passes the focused control; the browser centres on its top-level window.
    HWND child = CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, owner, nullptr, nullptr,
                                 nullptr);
    BrowserWatch::owner = owner;
    BrowserWatch::found = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, BrowserWatch::Tick);
    std::string path;
    EXPECT_FALSE(plm::BrowseForFolder(child, "选择一个源文件子文件夹.", BIF_RETURNONLYFSDIRS, path));
    KillTimer(nullptr, timer);
    ASSERT_TRUE(BrowserWatch::found) << "the browser did not show";
    RECT around{};
    GetWindowRect(owner, &around);
    const RECT& b = BrowserWatch::seen;
    EXPECT_NEAR((around.left + around.right) / 2, (b.left + b.right) / 2, 20);
    EXPECT_NEAR((around.top + around.bottom) / 2, (b.top + b.bottom) / 2, 20);
    DestroyWindow(owner);
}

} // namespace
