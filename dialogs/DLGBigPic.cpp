/*
 * Shows one picture in a dialog sized to it. The picture is given before the dialog opens, as a
 * file path or as bytes in memory; OnInitDialog hands it to the picture pane, which reports the
 * picture's size, and then sizes and places the window and the pane.
 */
#include "dialogs/DLGBigPic.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CDLGBigPic, CDialog)
END_MESSAGE_MAP()

CDLGBigPic::CDLGBigPic(CWnd* parent) : CDialog(IDD_BIG_PIC, parent) {}

CDLGBigPic::~CDLGBigPic() = default;

void CDLGBigPic::SetPicturePath(CString path) {
    m_strPicPath = path;
    // OnInitDialog prefers bytes to a path, so setting a path drops any earlier bytes.
    m_pPicBytes.reset();
}

void CDLGBigPic::SetPictureBytes(PictureBytes bytes) { m_pPicBytes = std::move(bytes); }

void CDLGBigPic::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BIG_PICTURE, m_stPicture);
}

BOOL CDLGBigPic::OnInitDialog() {
    CDialog::OnInitDialog();
    m_nWidth = kMinimumSize;
    m_nHeight = kMinimumSize;
    // On failure the pane leaves both values alone.
    if (m_pPicBytes) m_stPicture.SetImage(m_pPicBytes, &m_nWidth, &m_nHeight);
    else m_stPicture.SetImage(m_strPicPath, &m_nWidth, &m_nHeight);
    // Example: a 60 x 40 picture, or one that fails to load, gives a 100 x 100 window.
    m_nWidth = std::max(m_nWidth, static_cast<int>(kMinimumSize));
    m_nHeight = std::max(m_nHeight, static_cast<int>(kMinimumSize));

    const int fullWidth = ::GetSystemMetrics(SM_CXFULLSCREEN);
    const int fullHeight = ::GetSystemMetrics(SM_CYFULLSCREEN);
    // Both sides must be smaller than the full-screen area, or the window fills it. Example: width
    // 800 on a 1920-pixel area starts at x 560.
    if (m_nWidth < fullWidth && m_nHeight < fullHeight) {
        CRect client;
        GetClientRect(&client);
        const int top = client.Height() > kTop ? kTop : 0;
        MoveWindow(fullWidth / 2 - m_nWidth / 2, top, m_nWidth, m_nHeight);
        m_stPicture.MoveWindow(0, 0, m_nWidth, m_nHeight);
    } else {
        MoveWindow(0, 0, fullWidth, fullHeight);
        m_stPicture.MoveWindow(0, 0, fullWidth, fullHeight);
    }
    return TRUE;
}

// Only the close box ends the window.
BOOL CDLGBigPic::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}
