// A static control that shows a caption with a 16 x 16 check box at its left
// edge; a press anywhere on it toggles the box and, as a notifying static,
// tells its parent. The box is a child CBtnSTtab in its check-box form,
// created on the label's first timer tick (about 10 ms after the label).
#pragma once
#include "controls/ButtonST/BtnSTtab.h"
#include "platform/framework/Afx.h"

class CCheckLabel : public CStatic {
public:
    static constexpr size_t kCaptionBytes = 64;

    CCheckLabel() = default;
    ~CCheckLabel() override;

    // Before the window is created: the caption (cut to kCaptionBytes - 1
    // bytes), the label's rectangle (only its size is used) and the colour
    // the label is filled with.
    void SetItem(const char* caption, const CRect& rect, COLORREF background);
    // The box's state (0 or 1); 0 while the box does not exist yet.
    int GetCheck() const;
    // Checks or unchecks the box, with a repaint of the box, only when its
    // state differs; nothing before the box exists.
    void SetCheck(bool check);

    const char* GetCaption() const { return m_szCaption; }
    const CRect& GetBoxRect() const { return m_rcBox; }
    const CRect& GetTextRect() const { return m_rcText; }
    bool IsBoxPending() const { return m_bBoxPending != 0; }
    CBtnSTtab& Box() { return m_box; }

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

    CFont m_font;
    char m_szCaption[kCaptionBytes] = {};
    CRect m_rcWhole;
    CRect m_rcBox;
    CRect m_rcText;
    BYTE m_bBoxPending = 0;
    CBtnSTtab m_box;
    COLORREF m_crBackground = 0;
};
