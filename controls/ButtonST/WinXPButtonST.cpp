/*
 * Draws the lit face when hovered or pressed: slot 0 inside a black one-pixel outline, with
 * 8-pixel rounded corners if SetRounded asked for them. Otherwise it uses the tab's slot fill. The
 * border painter draws nothing and returns 0.
 */
#include "controls/ButtonST/WinXPButtonST.h"

DWORD CWinXPButtonST::SetRounded(BOOL rounded, BOOL repaint) {
    m_bIsRounded = rounded;
    if (repaint) Repaint();
    return 0;
}

DWORD CWinXPButtonST::OnDrawBackground(CDC* dc, CRect* rect) {
    if (!m_bHover && !m_bPressed) return CBtnSTtab::OnDrawBackground(dc, rect);
    CBrush fill(m_crSlots[kBackLit]);
    CPen outline(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush* oldBrush = dc->SelectObject(&fill);
    CPen* oldPen = dc->SelectObject(&outline);
    if (m_bIsRounded)
        dc->RoundRect(rect, CPoint(8, 8));
    else
        dc->Rectangle(rect);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    return 0;
}

DWORD CWinXPButtonST::OnDrawBorder(CDC*, CRect*) { return 0; }
