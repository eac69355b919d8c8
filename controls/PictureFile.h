// A picture file decoded by GDI+ for the length of one paint or one test and
// released when the object goes. The preview panes never keep a picture
// loaded: their file is a temporary that the main window replaces and
// deletes between previews, and a decoded picture would hold it open.
//
// The file is untrusted (its bytes come off a scanned disk): a missing,
// unreadable or damaged file, or one GDI+ cannot decode, simply does not
// load, and neither does one whose header declares a picture too large to
// decode safely (CPictureHeader). GDI+ must have been started by the caller
// (the application does it at start-up); without it nothing loads either.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

// A picture held in memory (a preview's copy: previews write no file), shared
// by the panes that show it.
using PictureBytes = std::shared_ptr<const std::vector<uint8_t>>;

class CPictureFile {
public:
    // `path` is a file name in the system's 8-bit code page.
    explicit CPictureFile(const char* path);
    // From bytes in memory, through a stream over a copy of them.
    explicit CPictureFile(const PictureBytes& bytes);
    ~CPictureFile();
    CPictureFile(const CPictureFile&) = delete;
    CPictureFile& operator=(const CPictureFile&) = delete;

    // Loaded, and GDI+ reports nonzero image flags for it.
    bool IsImage() const { return m_bImage; }
    // The picture's size in pixels; 0 unless IsImage().
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    // Draws the whole picture stretched into the rectangle with high-quality
    // bicubic interpolation. False (and nothing drawn) for a picture that is
    // no image or an empty rectangle.
    bool Draw(HDC dc, int x, int y, int width, int height) const;

    // The name is that of an existing file (not a folder).
    static bool FileExists(const char* path);

private:
    void Take(void* bitmap);

    void* m_pBitmap = nullptr;  // the GDI+ bitmap (kept opaque to spare users gdiplus.h)
    IStream* m_pStream = nullptr;  // what a picture from memory is decoded from, kept while the bitmap lives
    bool m_bImage = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
