// Picture files written by the tests themselves (BMP and PNG from pixels the
// test chooses; JPEG through the system's own encoder), damaged variants of
// them, and a GDI+ session for the test programs, which do not run the
// application's start-up.
#pragma once
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Crc32.h"

namespace tst {

using PixelFn = std::function<COLORREF(int x, int y)>;

// GDI+ for the life of the object.
class GdiplusSession {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) m_token = token;
    }
    ~GdiplusSession() {
        if (m_token) Gdiplus::GdiplusShutdown(m_token);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool Started() const { return m_token != 0; }

private:
    ULONG_PTR m_token = 0;
};

inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

namespace picture_detail {
inline void Le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Le32(std::vector<uint8_t>& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
inline void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Be32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> crcd(type, type + 4);
    crcd.insert(crcd.end(), data.begin(), data.end());
    out.insert(out.end(), crcd.begin(), crcd.end());
    Be32(out, plm::Crc32(crcd.data(), crcd.size()));
}
} // namespace picture_detail

// A 24-bit BMP (rows bottom-up, each padded to four bytes).
inline std::vector<uint8_t> BmpBytes(int width, int height, const PixelFn& pixel) {
    using namespace picture_detail;
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Le32(out, 14 + 40 + imageSize);
    Le32(out, 0);
    Le32(out, 14 + 40);
    Le32(out, 40);
    Le32(out, static_cast<uint32_t>(width));
    Le32(out, static_cast<uint32_t>(height));
    Le16(out, 1);
    Le16(out, 24);
    Le32(out, BI_RGB);
    Le32(out, imageSize);
    Le32(out, 2835);
    Le32(out, 2835);
    Le32(out, 0);
    Le32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        const size_t rowStart = out.size();
        for (int x = 0; x < width; ++x) {
            const COLORREF c = pixel(x, y);
            out.push_back(GetBValue(c));
            out.push_back(GetGValue(c));
            out.push_back(GetRValue(c));
        }
        while (out.size() - rowStart < stride) out.push_back(0);
    }
    return out;
}

// An 8-bit RGB PNG whose pixel data is deflated in stored (uncompressed) blocks.
inline std::vector<uint8_t> PngBytes(int width, int height, const PixelFn& pixel) {
    using namespace picture_detail;
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < width; ++x) {
            const COLORREF c = pixel(x, y);
            raw.push_back(GetRValue(c));
            raw.push_back(GetGValue(c));
            raw.push_back(GetBValue(c));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        Le16(z, static_cast<uint32_t>(n));
        Le16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Be32(z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Be32(ihdr, static_cast<uint32_t>(width));
    Be32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(out, "IHDR", ihdr);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

// An 8-bit grey PNG of zeros, deflated with the fixed codes as one literal
// and then runs of 258 (13 bits each): a picture of many megapixels in a
// small file, as a damaged header over a run of zeros can make.
inline std::vector<uint8_t> ZeroPngBytes(uint32_t width, uint32_t height) {
    using namespace picture_detail;
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) {  // LSB first
        bits |= value << count;
        count += n;
        while (count >= 8) {
            z.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    auto code = [&](uint32_t value, int n) {  // Huffman codes go MSB first
        for (int i = n - 1; i >= 0; --i) put((value >> i) & 1, 1);
    };
    const uint64_t total = uint64_t(height) * (uint64_t(width) + 1);  // a filter byte starts each row
    put(1, 1);  // last block
    put(1, 2);  // fixed codes
    code(0x30, 8);  // literal 0
    uint64_t left = total - 1;
    for (; left >= 258; left -= 258) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    for (; left > 0; --left) code(0x30, 8);
    code(0, 7);  // end of block
    if (count > 0) put(0, 8 - count);
    Be32(z, static_cast<uint32_t>((total % 65521) << 16) | 1);  // Adler-32 of zeros

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Be32(ihdr, width);
    Be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    PngChunk(out, "IHDR", ihdr);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

// Rewrites the frame size of the first start-of-frame of a JPEG; false when
// there is none.
inline bool PatchJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height) {
    size_t at = 2;
    while (at + 9 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = (size_t(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[at + 6] = static_cast<uint8_t>(height);
            jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[at + 8] = static_cast<uint8_t>(width);
            return true;
        }
        at += 2 + length;
    }
    return false;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    const DWORD size = ::GetFileSize(file, nullptr);
    bytes.resize(size == INVALID_FILE_SIZE ? 0 : size);
    DWORD got = 0;
    if (!bytes.empty() && !::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
    bytes.resize(got);
    ::CloseHandle(file);
    return bytes;
}

// Re-encodes a picture file as JPEG with the system's encoder (needs a
// GDI+ session); false when the system has none.
inline bool ConvertToJpeg(const std::string& from, const std::string& to) {
    namespace gp = Gdiplus::DllExports;
    const std::wstring wideFrom(from.begin(), from.end());  // scratch paths are ASCII
    const std::wstring wideTo(to.begin(), to.end());
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromFile(wideFrom.c_str(), &bitmap) != Gdiplus::Ok) return false;
    // image/jpeg
    const CLSID jpeg = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    const bool ok = gp::GdipSaveImageToFile(bitmap, wideTo.c_str(), &jpeg, nullptr) == Gdiplus::Ok;
    gp::GdipDisposeImage(bitmap);
    return ok;
}

// A picture in four coloured quadrants (for where the picture lands and
// whether it is upside down or mirrored).
constexpr COLORREF kTopLeft = RGB(220, 20, 20);
constexpr COLORREF kTopRight = RGB(20, 200, 20);
constexpr COLORREF kBottomLeft = RGB(20, 20, 220);
constexpr COLORREF kBottomRight = RGB(230, 220, 20);
inline PixelFn Quadrants(int width, int height) {
    return [width, height](int x, int y) {
        const bool right = x >= width / 2;
        const bool bottom = y >= height / 2;
        return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
    };
}

// Files that must not crash a pane: cut short, lying headers, not pictures at all.
struct DamagedPicture {
    const char* name;
    std::vector<uint8_t> bytes;
    bool neverAPicture;  // no decoder may make a picture of it
};
inline std::vector<DamagedPicture> DamagedPictures() {
    using namespace picture_detail;
    const PixelFn grey = [](int, int) { return RGB(128, 128, 128); };
    std::vector<DamagedPicture> out;
    out.push_back({"empty.bmp", {}, true});
    const char* text = "This is no picture, just a few words.";
    out.push_back({"text.jpg", std::vector<uint8_t>(text, text + std::char_traits<char>::length(text)), true});

    std::vector<uint8_t> bmp = BmpBytes(32, 32, grey);
    out.push_back({"bmp-headers-only.bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 54), false});
    out.push_back({"bmp-half.bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(bmp.size() / 2)), false});
    out.push_back({"bmp-cut-in-header.bmp", std::vector<uint8_t>(bmp.begin(), bmp.begin() + 30), true});
    auto patched = [&](const char* name, size_t at, uint32_t value, bool never) {
        std::vector<uint8_t> b = bmp;
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        out.push_back({name, b, never});
    };
    patched("bmp-huge.bmp", 18, 60000, false);                // width 60000 over 32 rows of 96 bytes
    patched("bmp-huge-both.bmp", 22, 0x7FFFFFF0, false);      // height near 2^31
    patched("bmp-negative-width.bmp", 18, static_cast<uint32_t>(-32), false);
    patched("bmp-zero-width.bmp", 18, 0, true);
    patched("bmp-pixels-past-end.bmp", 10, 0xFFFFFFF0, false);
    patched("bmp-header-size.bmp", 14, 0xFFFFFFFF, false);
    std::vector<uint8_t> bits = bmp;
    bits[28] = 7;  // seven bits a pixel
    out.push_back({"bmp-bit-count.bmp", bits, false});

    std::vector<uint8_t> png = PngBytes(32, 32, grey);
    out.push_back({"png-cut.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)), false});
    std::vector<uint8_t> hugePng = png;
    hugePng[16] = 0x00; hugePng[17] = 0x01; hugePng[18] = 0x86; hugePng[19] = 0xA0;  // width 100000 (CRC now wrong)
    hugePng[20] = 0x00; hugePng[21] = 0x01; hugePng[22] = 0x86; hugePng[23] = 0xA0;  // height 100000
    out.push_back({"png-huge.png", hugePng, false});
    {
        // The same with a correct checksum: a decoder that believes it asks for 30 GB.
        std::vector<uint8_t> sealed = hugePng;
        const uint32_t crc = plm::Crc32(sealed.data() + 12, 17);
        for (int i = 0; i < 4; ++i) sealed[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        out.push_back({"png-huge-sealed.png", sealed, false});
    }
    {
        // A run-length BMP whose header claims 30000 x 30000 pixels in a few bytes.
        std::vector<uint8_t> rle;
        rle.push_back('B');
        rle.push_back('M');
        const std::vector<uint8_t> body = {0x10, 0x01, 0x00, 0x01};  // sixteen pixels of colour 1, end of picture
        Le32(rle, 14 + 40 + 8 + static_cast<uint32_t>(body.size()));
        Le32(rle, 0);
        Le32(rle, 14 + 40 + 8);
        Le32(rle, 40);
        Le32(rle, 30000);
        Le32(rle, 30000);
        Le16(rle, 1);
        Le16(rle, 8);
        Le32(rle, BI_RLE8);
        Le32(rle, static_cast<uint32_t>(body.size()));
        Le32(rle, 2835);
        Le32(rle, 2835);
        Le32(rle, 2);
        Le32(rle, 0);
        Le32(rle, 0x00000000);
        Le32(rle, 0x00FF0000);
        rle.insert(rle.end(), body.begin(), body.end());
        out.push_back({"bmp-rle-huge.bmp", rle, true});
    }
    std::vector<uint8_t> badZ = png;
    for (size_t i = 45; i < 70 && i < badZ.size(); ++i) badZ[i] ^= 0x5A;  // inside the deflate stream
    out.push_back({"png-bad-stream.png", badZ, false});

    out.push_back({"png-zeros-144mp.png", ZeroPngBytes(12000, 12000), true});

    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    for (int i = 0; i < 200; ++i) jpeg.push_back(static_cast<uint8_t>(i * 37));
    out.push_back({"jpeg-garbage.jpg", jpeg, false});
    const char* gif = "GIF89a\x10\x00\x10\x00\xF7\x00\x00";
    std::vector<uint8_t> gifBytes(gif, gif + 13);
    for (int i = 0; i < 100; ++i) gifBytes.push_back(static_cast<uint8_t>(i * 91));
    out.push_back({"gif-garbage.gif", gifBytes, false});
    return out;
}

} // namespace tst
