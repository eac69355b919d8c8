#include "controls/ButtonST/BtnST.h"

#include "controls/TitleBanner.h"

CBtnST::CBtnST() { m_nCaptionDrop = 5; }

DWORD CBtnST::SetFlashIcon(HICON icon) {
    m_hFlashIcon = icon;
    return 1;
}

DWORD CBtnST::SetTabStyle(BYTE style) {
    m_byTabStyle = style;
    return 1;
}

DWORD CBtnST::SetLightBackground(BYTE light) {
    m_byLightBackground = light;
    return 1;
}

DWORD CBtnST::Flash() {
    m_byFlashRequest = 1;
    return 1;
}

DWORD CBtnST::SetSelected(BYTE selected) {
    m_bySelected = selected;
    return 1;
}

DWORD CBtnST::OnDrawBackground(CDC* dc, CRect* rect) {
    CRect client;
    GetClientRect(&client);
    CDC memDC;
    // The gradients run from c1 at the bottom to c2 at the top; the painter's
    // text tone is left as the last caller set it (no text is written).
    if (m_byLightBackground) {
        g_TitleBanner.Draw(dc, &memDC, client, CRect(), nullptr, CString(), CString(), client.left, 0xFAFAFA,
                           0xFFEFE5, 0, 1, 1);
    } else if (m_bHover) {
        CBrush lit(0xE87362);
        dc->FillRect(rect, &lit);
    } else {
        g_TitleBanner.Draw(dc, &memDC, client, CRect(), nullptr, CString(), CString(), client.left, 0xB67134,
                           0xA6622D, 0, 1, 1);
    }
    return 0;
}
