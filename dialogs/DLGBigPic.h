// The full-size picture preview ("预览"): the main window's View button runs
// it modally on the temporary file that the preview pane shows. The window
// takes the picture's size (at least 100 x 100), centred near the top of the
// screen, or the whole full-screen area when the picture is as large as that;
// its pane draws the picture unscaled from the top-left corner. There is no
// scrolling: what does not fit is cut off. Escape and Enter do not close it;
// the close box does (as Cancel).
#pragma once
#include "controls/StaticEx_Pre_Pic_Big.h"
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDLGBigPic : public CDialog {
public:
    enum { IDD = IDD_BIG_PIC };

    explicit CDLGBigPic(CWnd* parent = nullptr);
    ~CDLGBigPic() override;

    // The picture file to show; before DoModal.
    void SetPicturePath(CString path);
    // Or the picture's bytes in memory.
    void SetPictureBytes(PictureBytes bytes);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The smallest window, also the size when the file shows no picture.
    static constexpr int kMinimumSize = 100;
    // The window's top edge when it does not fill the screen.
    static constexpr int kTop = 32;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    CString m_strPicPath;
    PictureBytes m_pPicBytes;
    int m_nWidth = 0;
    int m_nHeight = 0;
    CStaticEx_Pre_Pic_Big m_stPicture;

    DECLARE_MESSAGE_MAP()
};
