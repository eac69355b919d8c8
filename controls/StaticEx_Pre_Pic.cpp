#include "controls/StaticEx_Pre_Pic.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "controls/PictureFile.h"

BEGIN_MESSAGE_MAP(CStaticEx_Pre_Pic, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

// Truncates toward zero; a value beyond int (a box far larger than any
// screen) is treated as nothing to draw rather than overflowing.
bool Truncate(float value, int* out) {
    if (!std::isfinite(value) || value >= 2147483648.0f || value <= -2147483648.0f) return false;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

CStaticEx_Pre_Pic::CStaticEx_Pre_Pic() = default;

CStaticEx_Pre_Pic::~CStaticEx_Pre_Pic() = default;

void CStaticEx_Pre_Pic::SetImage(CString path, int boxWidth, int boxHeight) {
    m_strPicPath = path;
    m_pBytes.reset();
    m_nBoxWidth = boxWidth;
    m_nBoxHeight = boxHeight;
}

void CStaticEx_Pre_Pic::SetImage(PictureBytes bytes, int boxWidth, int boxHeight) {
    m_strPicPath = "";
    m_pBytes = std::move(bytes);
    m_nBoxWidth = boxWidth;
    m_nBoxHeight = boxHeight;
}

bool CStaticEx_Pre_Pic::IsImageFile(CString path) { return CPictureFile(path).IsImage(); }

CRect CStaticEx_Pre_Pic::FitRect(int boxWidth, int boxHeight, int pictureWidth, int pictureHeight) {
    if (boxWidth <= 0 || boxHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return CRect(0, 0, 0, 0);
    // The scales are single-precision values; the offsets and the drawn size
    // are truncated toward zero, so the limiting side fills the box exactly
    // and an odd band leaves its extra pixel after the picture.
    const float w = static_cast<float>(pictureWidth);
    const float h = static_cast<float>(pictureHeight);
    const float sx = static_cast<float>(boxWidth) / w;
    const float sy = static_cast<float>(boxHeight) / h;
    float scale;
    int x = 0;
    int y = 0;
    if (sy < sx) {
        scale = sy;
        if (!Truncate((static_cast<float>(boxWidth) - w * scale) / 2.0f, &x)) return CRect(0, 0, 0, 0);
    } else {
        scale = sx;
        if (!Truncate((static_cast<float>(boxHeight) - h * scale) / 2.0f, &y)) return CRect(0, 0, 0, 0);
    }
    int drawnWidth = 0;
    int drawnHeight = 0;
    if (!Truncate(w * scale, &drawnWidth) || !Truncate(h * scale, &drawnHeight)) return CRect(0, 0, 0, 0);
    if (drawnWidth <= 0 || drawnHeight <= 0) return CRect(0, 0, 0, 0);
    if (static_cast<int64_t>(x) + drawnWidth > std::numeric_limits<int>::max() ||
        static_cast<int64_t>(y) + drawnHeight > std::numeric_limits<int>::max())
        return CRect(0, 0, 0, 0);
    return CRect(x, y, x + drawnWidth, y + drawnHeight);
}

void CStaticEx_Pre_Pic::OnPaint() {
    CPaintDC dc(this);
    if (!m_pBytes && !CPictureFile::FileExists(m_strPicPath)) return;
    const CPictureFile picture = m_pBytes ? CPictureFile(m_pBytes) : CPictureFile(m_strPicPath);
    if (!picture.IsImage()) return;
    CRect fit = FitRect(m_nBoxWidth, m_nBoxHeight, picture.Width(), picture.Height());
    if (fit.IsRectEmpty()) return;
    CRect client;
    GetClientRect(&client);
    fit.OffsetRect(client.left, client.top);
    picture.Draw(dc.m_hDC, fit.left, fit.top, fit.Width(), fit.Height());
}
