/*
 * Keeps one picture source, either a path or bytes, and measures it by decoding when it is set;
 * each paint decodes it again and draws it at the size measured then.
 */
#include "controls/StaticEx_Pre_Pic_Big.h"

#include "controls/PictureFile.h"

BEGIN_MESSAGE_MAP(CStaticEx_Pre_Pic_Big, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CStaticEx_Pre_Pic_Big::CStaticEx_Pre_Pic_Big() = default;

CStaticEx_Pre_Pic_Big::~CStaticEx_Pre_Pic_Big() = default;

int CStaticEx_Pre_Pic_Big::SetImage(CString path, int* width, int* height) {
    m_strPicPath = path;
    m_pBytes.reset();
    return Measure(width, height);
}

int CStaticEx_Pre_Pic_Big::SetImage(PictureBytes bytes, int* width, int* height) {
    m_strPicPath = "";
    m_pBytes = std::move(bytes);
    return Measure(width, height);
}

// Both SetImage overloads end here, so the source set just before is the one measured; the bytes
// win whenever they are held, and the path overload drops them.
int CStaticEx_Pre_Pic_Big::Measure(int* width, int* height) {
    // The kept size always belongs to the kept picture: a failed call must not
    // leave the last picture's size for a file that may appear later.
    m_nPicWidth = 0;
    m_nPicHeight = 0;
    if (!m_pBytes && !CPictureFile::FileExists(m_strPicPath)) return -1;
    const CPictureFile picture = m_pBytes ? CPictureFile(m_pBytes) : CPictureFile(m_strPicPath);
    if (!picture.IsImage()) return -1;
    m_nPicWidth = picture.Width();
    m_nPicHeight = picture.Height();
    if (width) *width = m_nPicWidth;
    if (height) *height = m_nPicHeight;
    return 0;
}

bool CStaticEx_Pre_Pic_Big::IsImageFile(CString path) { return CPictureFile(path).IsImage(); }

void CStaticEx_Pre_Pic_Big::OnPaint() {
    CPaintDC dc(this);
    if (!m_pBytes && !CPictureFile::FileExists(m_strPicPath)) return;
    const CPictureFile picture = m_pBytes ? CPictureFile(m_pBytes) : CPictureFile(m_strPicPath);
    if (!picture.IsImage()) return;
    // The kept size sets the drawn rectangle, not the one decoded now; after a failed measure it
    // is 0 by 0.
    picture.Draw(dc.m_hDC, 0, 0, m_nPicWidth, m_nPicHeight);
}
