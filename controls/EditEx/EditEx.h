// Two edits that change only how an edit control looks.
// - CEditEx lights up (white) while it has the focus or the mouse over it,
//   else shows 0xFAFAFA; it draws a thin black frame one pixel outside its
//   client area after every paint and turns its scroll bars flat once it
//   scrolls. The search filter's extension list, the disk-range chooser's
//   sector edits and the main window's search box use it.
// - CEditDiskPicBk paints a sunken three-dimensional frame and nothing else.
#pragma once
#include "platform/framework/Afx.h"

class CEditEx : public CEdit {
public:
    CEditEx();
    ~CEditEx() override;

    bool IsFocused() const { return m_bFocused != 0; }
    bool IsHot() const { return m_bHot != 0; }
    // The black frame, one pixel outside the client area, in window coordinates.
    CRect FrameRect() const;

protected:
    void OnSetFocus(CWnd* oldWnd);
    void OnKillFocus(CWnd* newWnd);
    void OnMouseMove(UINT flags, CPoint point);
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    void OnVScrollNotify();
    void OnPaint();

    int m_bFocused = 0;
    int m_bHot = 0;
    CBrush m_brWhite;
    CBrush m_brLight;

    DECLARE_MESSAGE_MAP()
};

class CEditDiskPicBk : public CEdit {
public:
    CEditDiskPicBk();
    ~CEditDiskPicBk() override;

    // The sunken frame on `c`, the edit's client rectangle.
    static void DrawSunkenFrame(CDC* dc, const CRect& c);

protected:
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
