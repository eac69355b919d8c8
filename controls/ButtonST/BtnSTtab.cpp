/*
 * Paints scan-mode selector faces. DrawFace ignores the given rectangle and draws banded colours
 * over the client rectangle, choosing the hover set over the selected set over the normal set.
 * OnDrawBackground is a separate solid fill from the colour slots. Leaving the button goes to the
 * shared repaint request.
 */
#include "controls/ButtonST/BtnSTtab.h"

namespace {

struct Face {
    COLORREF upperBottom, upperTop, lowerBottom, lowerTop;
};
constexpr Face kHoverFace{0xFBF3E6, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6};
constexpr Face kSelectedFace{0xF6E8CD, 0xFAFAFA, 0xF0F0F0, 0xEFD6A6};
constexpr Face kNormalFace{0xF0F0F0, 0xFFFCF8, 0xF7F1F0, 0xE5E1E1};

} // namespace

BEGIN_MESSAGE_MAP(CBtnSTtab, CBtnSTBase)
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
END_MESSAGE_MAP()

CBtnSTtab::CBtnSTtab() {
    m_nImageTopAbove = 3;
    m_bDisabledIconLook = TRUE;
}

DWORD CBtnSTtab::SetSelected(BYTE selected) {
    m_bySelected = selected;
    return 1;
}

DWORD CBtnSTtab::SetTabStyle(BYTE style) {
    m_byTabStyle = style;
    return 1;
}

void CBtnSTtab::DrawFace(CDC* dc, CRect*) {
    CRect client;
    GetClientRect(&client);
    const Face& face = m_bHover ? kHoverFace : (m_bySelected ? kSelectedFace : kNormalFace);
    // The split is half the client height measured from 0 rather than added to the top. A client
    // rectangle of 0..40 ends the upper band at 20.
    const int split = (client.bottom - client.top) / 2;
    DrawBandedFace(dc, client, split, face.upperBottom, face.upperTop, face.lowerBottom, face.lowerTop);
}

DWORD CBtnSTtab::OnDrawBackground(CDC* dc, CRect* rect) {
    // Hover or pressed wins over focus, so a focused button under the mouse still uses slot 0.
    const BYTE slot = (m_bHover || m_bPressed) ? kBackLit : (m_bFocused ? kBackFocus : kBackIdle);
    CBrush fill(m_crSlots[slot]);
    dc->FillRect(rect, &fill);
    return 0;
}

LRESULT CBtnSTtab::OnMouseLeave(WPARAM, LPARAM) { return LeaveAndRequestRepaint(); }
