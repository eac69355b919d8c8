/*
 * Turns a rectangle of a captured window into text for a test. ReadText greys the area and flips
 * it to dark on light when its mean is dark. It then scales the area up four times with bilinear
 * interpolation inside a white margin, writes it as an 8-bit grey bitmap in a scratch folder, and
 * has the OCR program read it through a Linux shell. IsInk compares two colours by the same grey
 * value, so tests can tell drawn glyphs from the background.
 */
#include "tests/support/TextReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/LinuxCommand.h"
#include "tests/support/TestPaths.h"

namespace tst {
namespace {

// Weighted grey in 0..255 using integer arithmetic: pure red (255,0,0) gives 255*30/100 = 76, and
// white gives 255.
int Grey(COLORREF c) { return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100; }

// An 8-bit grey .bmp, dark text on white.
bool SaveGrey(const std::string& path, const std::vector<unsigned char>& pixels, int width, int height) {
    // Rows of an 8-bit bitmap are padded to a multiple of four bytes, so a width of 81 gives a
    // stride of 84.
    const int stride = (width + 3) & ~3;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = width;
    // A negative height makes the rows top-down, so the pixels are written in their own order.
    ih.biHeight = -height;
    ih.biPlanes = 1;
    ih.biBitCount = 8;
    ih.biClrUsed = 256;
    ih.biSizeImage = static_cast<DWORD>(stride * height);
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih + 256 * 4;
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    // The palette has 256 entries and entry i is grey i, so each pixel byte is its own grey value.
    for (int i = 0; i < 256; ++i) {
        const unsigned char entry[4] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i),
                                        static_cast<unsigned char>(i), 0};
        fwrite(entry, 4, 1, f);
    }
    // Padding bytes past `width` stay 255 in every row, since copy_n overwrites only the first
    // `width` bytes.
    std::vector<unsigned char> row(static_cast<size_t>(stride), 255);
    for (int y = 0; y < height; ++y) {
        std::copy_n(&pixels[static_cast<size_t>(y) * width], width, row.begin());
        fwrite(row.data(), row.size(), 1, f);
    }
    return fclose(f) == 0;
}

} // namespace

// A pixel counts as ink when its grey differs from the paper's by more than 96 of 255.
bool IsInk(COLORREF pixel, COLORREF paper) { return std::abs(Grey(pixel) - Grey(paper)) > 96; }

std::string ReadText(const WindowImage& image, RECT area) {
    // Grey, dark on light whatever the colours, enlarged four times with
    // linear interpolation and set in a white margin: the reader is trained
    // on print, where a letter is some 30 pixels high, not 10.
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return {};
    std::vector<int> grey(static_cast<size_t>(w * h));
    long sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += grey[static_cast<size_t>(y * w + x)] = Grey(image.At(area.left + x, area.top + y));
    // A mean below 128 means light text on a dark field; inverting it gives every area the
    // dark-on-light form the reader expects.
    if (sum / (w * h) < 128)
        for (int& g : grey) g = 255 - g;
    constexpr int kScale = 4, kMargin = 20;
    // A 10x8 area becomes 40x32 pixels of text inside an 80x72 picture.
    const int W = w * kScale + 2 * kMargin, H = h * kScale + 2 * kMargin;
    std::vector<unsigned char> big(static_cast<size_t>(W * H), 255);
    auto at = [&](int x, int y) {
        // Reads past the edge are clamped to the nearest pixel, so the border repeats instead of
        // fading to black.
        return grey[static_cast<size_t>(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))];
    };
    for (int y = 0; y < h * kScale; ++y) {
        // The centre of output pixel y is mapped back to source coordinates: y = 0 gives 0.125 -
        // 0.5 = -0.375, so y0 = -1 and fy = 0.625, and the clamp turns row -1 into the first row.
        const double sy = (y + 0.5) / kScale - 0.5;
        const int y0 = static_cast<int>(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < w * kScale; ++x) {
            const double sx = (x + 0.5) / kScale - 0.5;
            const int x0 = static_cast<int>(std::floor(sx));
            const double fx = sx - x0;
            const double v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                             (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
            big[static_cast<size_t>((y + kMargin) * W + x + kMargin)] = static_cast<unsigned char>(v + 0.5);
        }
    }
    const std::string folder = ScratchFolder("text-reader");
    const std::string picture = folder + "\\line.bmp", base = folder + "\\line";
    if (!SaveGrey(picture, big, W, H)) return "<no picture>";
    // One line of text; one thread, since the reader's thread pool stalls on
    // a loaded machine.
    const std::string line = "OMP_THREAD_LIMIT=1 tesseract '" + LinuxPath(picture) + "' '" + LinuxPath(base) +
                             "' --psm 7 >/dev/null 2>&1 && cat '" + LinuxPath(base) + ".txt' || echo '<no reader>'";
    std::string s = RunLinuxCommand(line);
    // A shell that would not start is reported as no reader at all. Whitespace around the answer
    // is then trimmed, and an answer of only whitespace gives an empty string.
    if (s == "<no shell>") return "<no reader>";
    const size_t first = s.find_first_not_of(" \t\r\n\f");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\f") - first + 1);
}

} // namespace tst
