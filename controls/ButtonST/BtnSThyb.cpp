/*
 * Paints a plain 0xFAFAFA face, with a red caption when hovered or pressed and a blue one
 * otherwise. SetAlign turns this class's right-hand mode 3 into the family's mode 2 before passing
 * it on, so 3 places the image right and 2 is refused.
 */
#include "controls/ButtonST/BtnSThyb.h"

namespace {
constexpr COLORREF kFace = 0xFAFAFA;
constexpr COLORREF kRedCaption = 0x0000FF;   // red
constexpr COLORREF kBlueCaption = 0xFF0000;  // blue
} // namespace

CBtnSThyb::CBtnSThyb() {
    m_nImageTopAbove = 3;
    m_bDisabledIconLook = TRUE;
}

DWORD CBtnSThyb::SetAlign(BYTE align, BOOL repaint) {
    // The family's placement knows the right-hand image as its mode 2; this
    // class numbers it 3 and refuses 2.
    if (align == kImageRight || align > kAlignRight) return kBadAlign;
    return CBtnSTBase::SetAlign(align == kAlignRight ? static_cast<BYTE>(kImageRight) : align, repaint);
}

DWORD CBtnSThyb::OnDrawBackground(CDC* dc, CRect* rect) {
    CBrush face(kFace);
    dc->FillRect(rect, &face);
    return 0;
}

void CBtnSThyb::DrawFace(CDC* dc, CRect* item) {
    // With the transparent look, the parent's copied pixels replace the fill. Otherwise the item
    // rectangle gets the face colour directly, so this step never calls OnDrawBackground.
    if (m_bTransparent) {
        PaintParentBackground(dc);
    } else {
        CBrush face(kFace);
        dc->FillRect(item, &face);
    }
}

void CBtnSThyb::CaptionColours(COLORREF& text, COLORREF& back) const {
    const bool lit = m_bHover || m_bPressed;
    text = lit ? kRedCaption : kBlueCaption;
    // Only the text colour is fixed here; the background still comes from slot 0 when lit and slot
    // 2 otherwise.
    back = m_crSlots[lit ? kBackLit : kBackIdle];
}
