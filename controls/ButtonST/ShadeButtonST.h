// A tab button whose background painter shows a computed 256-colour picture
// of the button's size (noise, shades, bumps or brushed metal), and a
// highlighted copy of it under the mouse. The tab button's own drawing never
// calls the background painter, so the picture shows only when a face
// derived from it asks. Nothing in the program constructs one.
#pragma once
#include "controls/ButtonST/BtnSTtab.h"
#include "platform/kits/CeXDib.h"

class CShadeButtonST : public CBtnSTtab {
public:
    enum Effect : UINT {
        kNoise = 0,
        kDiagonalShade = 1,
        kVerticalShade = 2,
        kHorizontalShade = 3,
        kVerticalBump = 4,
        kHorizontalBump = 5,
        kSoftBump = 6,
        kHardBump = 7,
        kMetal = 8,
    };

    // Builds the pictures for the button's current window size. Without a
    // window, or with a width or height of 0, every picture is left empty.
    void SetShade(UINT effect, BYTE granularity = 8, BYTE highlight = 10, BYTE colouring = 0, COLORREF colour = 0);

    DWORD OnDrawBackground(CDC* dc, CRect* rect) override;
    DWORD OnDrawBorder(CDC* dc, CRect* rect) override;

protected:
    CeXDib m_dNormal;
    CeXDib m_dDown;
    CeXDib m_dDisabled;
    CeXDib m_dOver;
    CeXDib m_dh;
    CeXDib m_dv;
};
