// CSplashDlg: the start-up picture. The application shows it modally while
// the start-up disk scan runs on its thread; its own 10 ms timer ends it as
// soon as that thread has set g_bDiskScanDone.
#pragma once
#include "platform/framework/Afx.h"
#include "platform/kits/PictureEx.h"

class CSplashDlg : public CDialog {
public:
    explicit CSplashDlg(CWnd* parent = nullptr);
    ~CSplashDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The picture is 400 x 300 pixels; the window takes exactly its size.
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;
    static constexpr COLORREF kBackground = 0x00E3E4CD;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnEraseBkgnd(CDC* pDC);

    CPictureEx m_picture;

    DECLARE_MESSAGE_MAP()
};
