// The picture pane of the main window's preview area. The main window hands
// the pane a found picture (its bytes in memory, or a file) and the size of
// its preview box and shows the pane; each paint decodes the picture again
// and draws it scaled to fit the box: the limiting side fills the box and the
// picture is centred along the other. Small pictures are enlarged as well.
// A file that is missing or does not decode leaves the pane unpainted.
#pragma once
#include "controls/PictureFile.h"
#include "platform/framework/Afx.h"

class CStaticEx_Pre_Pic : public CStatic {
public:
    CStaticEx_Pre_Pic();
    ~CStaticEx_Pre_Pic() override;

    // Stores the file and the box; the caller shows or repaints the pane.
    void SetImage(CString path, int boxWidth, int boxHeight);
    // The same for a picture held in memory (the path is then empty).
    void SetImage(PictureBytes bytes, int boxWidth, int boxHeight);
    // GDI+ decodes the file to a picture with image flags.
    static bool IsImageFile(CString path);

    // Where a picture of the given size lands in the box, relative to the
    // pane's top-left corner (empty when there is nothing to draw).
    static CRect FitRect(int boxWidth, int boxHeight, int pictureWidth, int pictureHeight);

    const CString& GetImagePath() const { return m_strPicPath; }
    int GetBoxWidth() const { return m_nBoxWidth; }
    int GetBoxHeight() const { return m_nBoxHeight; }

protected:
    void OnPaint();

    CString m_strPicPath;
    PictureBytes m_pBytes;
    int m_nBoxWidth = 0;
    int m_nBoxHeight = 0;

    DECLARE_MESSAGE_MAP()
};
