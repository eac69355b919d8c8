// A member of the owner-drawn button family whose image can stand right of
// the caption (alignment 3), on a plain near-white face, with a red caption
// under the mouse and a blue one otherwise. A disabled button greys its icon.
// Nothing in the program constructs one.
#pragma once
#include "controls/ButtonST/BtnSTBase.h"

class CBtnSThyb : public CBtnSTBase {
public:
    // Alignment modes of this class: 0 image left, 1 above, 3 right.
    static constexpr BYTE kAlignRight = 3;

    CBtnSThyb();

    // Modes 0, 1 and 3 are taken (result 0); 2 and above 3 change nothing (4).
    DWORD SetAlign(BYTE align, BOOL repaint = TRUE);

    // A solid 0xFAFAFA fill; drawing paints the same face itself.
    DWORD OnDrawBackground(CDC* dc, CRect* rect) override;

protected:
    void DrawFace(CDC* dc, CRect* item) override;
    void CaptionColours(COLORREF& text, COLORREF& back) const override;
};
