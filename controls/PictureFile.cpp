/*
 * Decodes a picture from a file or from shared bytes with the GDI+ flat API, but only after
 * CPictureHeader has found the declared size not oversized. Both constructors hand a decoded
 * bitmap to Take, which alone sets the size and the image flag; on any failure the object stays
 * empty and IsImage() is false. The destructor disposes the bitmap before releasing the memory
 * stream it was decoded from.
 */
#include "controls/PictureFile.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <climits>
#include <string>

#include "controls/PictureHeader.h"
#include "platform/CodePage.h"

namespace gp = Gdiplus::DllExports;

CPictureFile::CPictureFile(const char* path) {
    if (!path || !path[0]) return;
    // An unreadable file gives a kUnknown header, which is not oversized, so GDI+ still tries it
    // and fails on its own.
    if (CPictureHeader::Read(path).IsOversized()) return;
    // GDI+ takes wide file names, so the 8-bit name is converted first.
    const std::u16string wide = plm::ToUtf16(path, plm::CodePage::Ansi);
    Gdiplus::GpBitmap* bitmap = nullptr;
    // No colour management: the preview shows the stored pixels.
    if (gp::GdipCreateBitmapFromFile(reinterpret_cast<const WCHAR*>(wide.c_str()), &bitmap) != Gdiplus::Ok || !bitmap)
        return;
    Take(bitmap);
}

CPictureFile::CPictureFile(const PictureBytes& bytes) {
    // A null pointer, an empty vector or more than kReadLimit (32 MB) of bytes loads nothing.
    if (!bytes || bytes->empty() || bytes->size() > CPictureHeader::kReadLimit) return;
    if (CPictureHeader::Parse(plm::ByteView(bytes->data(), bytes->size())).IsOversized()) return;
    // The stream is kept in m_pStream and released by the destructor even when decoding then
    // fails.
    m_pStream = SHCreateMemStream(bytes->data(), static_cast<UINT>(bytes->size()));
    if (!m_pStream) return;
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromStream(m_pStream, &bitmap) != Gdiplus::Ok || !bitmap) return;
    Take(bitmap);
}

void CPictureFile::Take(void* image) {
    auto* bitmap = static_cast<Gdiplus::GpBitmap*>(image);
    // Stored before any check, so the destructor disposes the bitmap even when Take rejects it.
    m_pBitmap = bitmap;
    UINT flags = 0;
    UINT width = 0;
    UINT height = 0;
    // Zero image flags count as no picture.
    if (gp::GdipGetImageFlags(bitmap, &flags) != Gdiplus::Ok || flags == 0) return;
    if (gp::GdipGetImageWidth(bitmap, &width) != Gdiplus::Ok || gp::GdipGetImageHeight(bitmap, &height) != Gdiplus::Ok)
        return;
    // A decoder may hand back a picture without pixels; the panes divide by
    // its size, so such a picture counts as none.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) return;
    // Both values were checked above to fit an int.
    m_nWidth = static_cast<int>(width);
    m_nHeight = static_cast<int>(height);
    m_bImage = true;
}

CPictureFile::~CPictureFile() {
    if (m_pBitmap) gp::GdipDisposeImage(static_cast<Gdiplus::GpBitmap*>(m_pBitmap));
    if (m_pStream) m_pStream->Release();
}

bool CPictureFile::Draw(HDC dc, int x, int y, int width, int height) const {
    if (!m_bImage || !dc || width <= 0 || height <= 0) return false;
    Gdiplus::GpGraphics* graphics = nullptr;
    if (gp::GdipCreateFromHDC(dc, &graphics) != Gdiplus::Ok || !graphics) return false;
    // The rectangle rarely matches the picture's size, so the image is resampled.
    gp::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic);
    const bool drawn =
        gp::GdipDrawImageRectI(graphics, static_cast<Gdiplus::GpBitmap*>(m_pBitmap), x, y, width, height) == Gdiplus::Ok;
    // Deleted whatever the draw returned.
    gp::GdipDeleteGraphics(graphics);
    return drawn;
}

bool CPictureFile::FileExists(const char* path) {
    if (!path || !path[0]) return false;
    const DWORD attributes = ::GetFileAttributesA(path);
    // A missing file gives INVALID_FILE_ATTRIBUTES; a folder is excluded by its attribute.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
