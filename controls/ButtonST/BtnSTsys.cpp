/*
 * Paints the main window's caption buttons. Under the mouse, a solid fill covers the given
 * rectangle: 0x4747D9 with the close style, 0xDD8B43 otherwise. At rest, two title-banner bands
 * are drawn on the client rectangle. DrawFace calls the background painter directly, so the
 * transparent look never applies. WM_MOUSELEAVE goes to the shared handler that requests a repaint
 * of the whole set.
 */
#include "controls/ButtonST/BtnSTsys.h"

#include "controls/TitleBanner.h"

namespace {

constexpr int kUpperBandHeight = 14;
constexpr COLORREF kCloseLit = 0x4747D9;
constexpr COLORREF kLit = 0xDD8B43;

} // namespace

BEGIN_MESSAGE_MAP(CBtnSTsys, CBtnSTBase)
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

CBtnSTsys::CBtnSTsys() { m_nCaptionDrop = 20; }

void CBtnSTsys::SetCloseStyle(BYTE close) { m_byCloseStyle = close; }

DWORD CBtnSTsys::SetLightBackground(BYTE light) {
    m_byLightBackground = light;
    return 1;
}

DWORD CBtnSTsys::Flash() {
    m_byFlashRequest = 1;
    return 1;
}

void CBtnSTsys::DrawFace(CDC* dc, CRect* item) { OnDrawBackground(dc, item); }

DWORD CBtnSTsys::OnDrawBackground(CDC* dc, CRect* rect) {
    if (m_bHover) {
        CBrush lit(m_byCloseStyle ? kCloseLit : kLit);
        dc->FillRect(rect, &lit);
        return 0;
    }
    CRect client;
    GetClientRect(&client);
    const int L = client.left, T = client.top, R = client.right, B = client.bottom;
    const CRect icon(R - 50, T + 20, R - 18, T + 52);  // handed on; the painter does not use it
    CDC memDC;
    // g_TitleBanner is one program-wide object, so its light-text setting is put to 0 here before
    // both band draws.
    g_TitleBanner.SetLightText(0);
    // The upper band runs from the client top for 14 pixels, and the lower band fills the rest. A
    // 40-pixel-high button gets bands of 14 and 26 pixels.
    g_TitleBanner.Draw(dc, &memDC, CRect(L, T, R, T + kUpperBandHeight), icon, nullptr, CString(), CString(), L + 30,
                       0xCF9F7A, 0xD0A27A, 0, 1, 0);
    g_TitleBanner.Draw(dc, &memDC, CRect(L, T + kUpperBandHeight, R, B), icon, nullptr, CString(), CString(), L + 30,
                       0xB97B40, 0xBA7D43, 0, 1, 0);
    return 0;
}

LRESULT CBtnSTsys::OnMouseLeave(WPARAM, LPARAM) { return LeaveAndRequestRepaint(); }
