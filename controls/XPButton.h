// The owner-drawn push button of the program's dialogs: a rounded outline, a
// face shaded in 64 steps from near-white downwards, a coloured border while
// the mouse rests on it or while it has the focus, and the caption centred in
// the button's font. Bound to a template button by data exchange.
#pragma once
#include <cstdint>

#include "platform/framework/Afx.h"

class CXPButton : public CButton {
public:
    CXPButton();
    ~CXPButton() override;

    // Switches to the second face (a bluer shading). Call it before the
    // button is first painted. Returns 0.
    int UseSecondFace();

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    // Between a hover and a leave notification.
    bool IsHovering() const { return m_bHovering != 0; }
    // While a mouse-tracking request is active.
    bool IsTracking() const { return m_bTracking != 0; }

protected:
    void PreSubclassWindow() override;
    virtual void DrawFirstFace(CDC* dc, const CRect& face);
    virtual void DrawSecondFace(CDC* dc, const CRect& face);
    virtual void DrawBorder(CDC* dc, const CRect& face);

    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseHover(UINT flags, CPoint point);
    void OnMouseLeave();

    uint8_t m_bFirstFace = 1;
    CPen m_penOutline;
    CPen m_penHoverLeft, m_penHoverRight, m_penHoverTop, m_penHoverBottom;
    CPen m_penFocusLeft, m_penFocusRight, m_penFocusTop, m_penFocusBottom;
    int m_bHovering = 0;
    int m_bTracking = 0;
    int m_bFocused = 0;
    int m_bHighlighted = 0;

    DECLARE_MESSAGE_MAP()

private:
    // Fills the face row by row from a 64-entry table (entry 0 at the top).
    void FillFace(CDC* dc, const CRect& face, const COLORREF (&colours)[64]);
};
