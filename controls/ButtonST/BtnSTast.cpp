#include "controls/ButtonST/BtnSTast.h"

CBtnSTast::CBtnSTast() = default;

DWORD CBtnSTast::SetLightBackground(BYTE light) {
    m_byLightBackground = light;
    return 1;
}

DWORD CBtnSTast::Flash() {
    m_byFlashRequest = 1;
    return 1;
}

// The face is laid out on the client rectangle, whatever rectangle is given.
DWORD CBtnSTast::OnDrawBackground(CDC* dc, CRect*) {
    CRect client;
    GetClientRect(&client);
    if (m_byFlashRequest) {
        FlashFace(dc, client);
        return 0;
    }
    DrawBandedFace(dc, client, client.top + 25, m_bHover ? 0xFBF3E6 : 0xF6E8CD, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6);
    return 0;
}

// Four rounded yellow-then-green faces painted over each other in one draw;
// the queued invalidations bring the normal face back once the request is
// cleared.
void CBtnSTast::FlashFace(CDC* dc, const CRect& client) {
    CString caption;
    GetWindowText(caption);
    const CPoint iconAt(client.left + 8, client.top + 12);
    const CPoint textAt(client.left + 9, client.top + 57);
    for (int pass = 0; pass < 4; ++pass) {
        CBrush yellow(0x00FFFF);
        CBrush green(0x00FF00);
        CPen pen(PS_SOLID, 1, 0xEFD6A6);
        CPen* oldPen = dc->SelectObject(&pen);
        for (CBrush* face : {&yellow, &green}) {
            CBrush* oldBrush = dc->SelectObject(face);
            dc->RoundRect(&client, CPoint(10, 10));
            if (m_hFlashIcon)
                ::DrawIconEx(dc->GetSafeHdc(), iconAt.x, iconAt.y, m_hFlashIcon, 32, 32, 0, nullptr, DI_NORMAL);
            dc->TextOut(textAt.x, textAt.y, caption);
            dc->SelectObject(oldBrush);
            Invalidate(TRUE);
        }
        dc->SelectObject(oldPen);
    }
    m_byFlashRequest = 0;
}
