// The picture pane of the main window's preview area. The main window writes
// a found picture to a temporary file, hands the pane the file and the size
// of its preview box and shows the pane; each paint decodes the file again
// and draws it scaled to fit the box: the limiting side fills the box and the
// picture is centred along the other. Small pictures are enlarged as well.
// A file that is missing or does not decode leaves the pane unpainted.
#pragma once
#include "platform/framework/Afx.h"

class CStaticEx_Pre_Pic : public CStatic {
public:
    CStaticEx_Pre_Pic();
    ~CStaticEx_Pre_Pic() override;

    // Stores the file and the box; the caller shows or repaints the pane.
    void SetImage(CString path, int boxWidth, int boxHeight);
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
    int m_nBoxWidth = 0;
    int m_nBoxHeight = 0;

    DECLARE_MESSAGE_MAP()
};
