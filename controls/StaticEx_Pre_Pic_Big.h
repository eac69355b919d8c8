// The pane of the full-size picture preview window: draws the picture (a file
// or bytes in memory) at
// its own size from the pane's top-left corner (no scaling; what lies beyond
// the pane is cut off) and tells the window how big the picture is, so that
// the window can size itself. Each paint decodes the file again; a file that
// is missing or does not decode leaves the pane unpainted.
#pragma once
#include "controls/PictureFile.h"
#include "platform/framework/Afx.h"

class CStaticEx_Pre_Pic_Big : public CStatic {
public:
    CStaticEx_Pre_Pic_Big();
    ~CStaticEx_Pre_Pic_Big() override;

    // Stores the path. 0 when the file decodes to a picture: its size is kept
    // and written to `width` and `height`. −1 when the file does not exist,
    // does not load or is no picture: the out-parameters are left alone.
    int SetImage(CString path, int* width, int* height);
    // The same for a picture in memory (−1 when it does not decode).
    int SetImage(PictureBytes bytes, int* width, int* height);
    // GDI+ decodes the file to a picture with image flags.
    static bool IsImageFile(CString path);

    const CString& GetImagePath() const { return m_strPicPath; }
    int GetPictureWidth() const { return m_nPicWidth; }
    int GetPictureHeight() const { return m_nPicHeight; }

protected:
    void OnPaint();
    int Measure(int* width, int* height);

    CString m_strPicPath;
    PictureBytes m_pBytes;
    int m_nPicWidth = 0;
    int m_nPicHeight = 0;

    DECLARE_MESSAGE_MAP()
};
