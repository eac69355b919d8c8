// An off-screen 32-bit picture with a device context, for tests that paint
// through a control's drawing code and read the pixels back exactly.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/framework/Afx.h"

namespace tst {

class Canvas {
public:
    Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255)) : m_width(width), m_height(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down: row 0 is the top row
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<uint32_t*>(bits);
        dc.CreateCompatibleDC(nullptr);
        m_old = ::SelectObject(dc.m_hDC, m_bitmap);
        dc.FillSolidRect(0, 0, width, height, fill);
    }
    ~Canvas() {
        ::SelectObject(dc.m_hDC, m_old);
        dc.DeleteDC();
        ::DeleteObject(m_bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // 0x00BBGGRR like COLORREF.
    COLORREF At(int x, int y) const {
        ::GdiFlush();
        uint32_t p = m_bits[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Pixels of the rectangle for which `test` holds.
    int Count(const RECT& rc, const std::function<bool(COLORREF)>& test) const {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                if (test(At(x, y))) ++n;
        return n;
    }
    int CountColour(const RECT& rc, COLORREF colour) const {
        return Count(rc, [colour](COLORREF c) { return c == colour; });
    }

    CDC dc;

private:
    int m_width;
    int m_height;
    HBITMAP m_bitmap = nullptr;
    uint32_t* m_bits = nullptr;
    HGDIOBJ m_old = nullptr;
};

} // namespace tst
