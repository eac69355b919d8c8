// A tab button whose background painter draws a box in colour slot 0 with a
// black outline (rounded on request) under the mouse or while pressed, and
// the tab button's plain fill otherwise; it draws no border. Nothing in the
// program constructs one.
#pragma once
#include "controls/ButtonST/BtnSTtab.h"

class CWinXPButtonST : public CBtnSTtab {
public:
    DWORD SetRounded(BOOL rounded, BOOL repaint = TRUE);

    DWORD OnDrawBackground(CDC* dc, CRect* rect) override;
    DWORD OnDrawBorder(CDC* dc, CRect* rect) override;

protected:
    BOOL m_bIsRounded = FALSE;
};
