// The disk list of the disk-range chooser: a drop-down combo box that paints
// its own flat face (a white field, a thin blue-grey frame and an arrow icon
// that shows whether the list is open or the mouse is over it) and keeps the
// keyboard out, so the disk can only be chosen with the mouse. Its items are
// plain texts drawn by the system.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/framework/Afx.h"

class CComboBoxCheck : public CComboBox {
    DECLARE_DYNAMIC(CComboBoxCheck)

public:
    CComboBoxCheck();
    ~CComboBoxCheck() override;

    // The dialog calls it with 1 when the list opens and 0 when it closes.
    void SetDropped(uint8_t dropped);
    void ResetState();

    bool IsDropped() const { return m_bDropped != 0; }
    bool IsHover() const { return m_bHover != 0; }
    // The icon the face shows now: open list, hover or plain arrow.
    UINT FaceIcon() const;
    // The face on `c`, the control's client rectangle.
    void DrawFace(CDC* dc, const CRect& c);

    BOOL PreTranslateMessage(MSG* msg) override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnSelChange();

    // Items an owner-drawn form of the box would show; nothing adds any.
    struct Item {
        HICON icon;
        CString first, second;
        COLORREF firstColour, secondColour;
    };
    std::vector<Item> m_items;
    uint8_t m_bDropped = 0;
    uint8_t m_bTracking = 0;
    int m_bHover = 0;
    HBRUSH m_hNullBrush = nullptr;
    CPen m_penUnused;
    CBrush* m_pWhiteBrush = nullptr;
    int m_bPressed = 0;
    CFont m_font;
    int m_nHotItem = 666666666;
    int m_nArrowVariant = 0;
    int m_nUnused = 666666666;

    DECLARE_MESSAGE_MAP()
};
