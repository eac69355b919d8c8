// The scan-mode selectors of the main window and the box of the check label.
// The button paints one of three light faces itself (under the mouse, the
// current choice of its group, otherwise) in a frame with rounded corners;
// no background painter and no transparent look. A disabled button greys its
// icon; an image above a caption starts 3 pixels from the top. Leaving a
// button asks the main window to repaint all of its caption and scan-mode
// buttons.
#pragma once
#include "controls/ButtonST/BtnSTBase.h"

class CBtnSTtab : public CBtnSTBase {
public:
    CBtnSTtab();

    // Marks the current choice of the group. No repaint: the caller
    // invalidates the button.
    DWORD SetSelected(BYTE selected);
    // Stored; nothing reads it.
    DWORD SetTabStyle(BYTE style);

    // A solid fill of the slot for the state: lit (0), focused (4), idle (2).
    // This class's own drawing never calls it; faces derived from it may.
    DWORD OnDrawBackground(CDC* dc, CRect* rect) override;

protected:
    void DrawFace(CDC* dc, CRect* item) override;
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);

    BYTE m_byTabStyle = 0;
    BYTE m_bySelected = 0;

    DECLARE_MESSAGE_MAP()
};
