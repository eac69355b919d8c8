// The plain member of the owner-drawn button family: blue gradient
// backgrounds from the title-banner painter (light ones on request), a solid
// blue-red fill under the mouse, and a caption that sits 5 pixels low.
// Nothing in the program constructs one; the other members share its
// machinery (CBtnSTBase) and differ only in their faces.
#pragma once
#include "controls/ButtonST/BtnSTBase.h"

class CBtnST : public CBtnSTBase {
public:
    CBtnST();

    // Stored for the family's other faces; this class's painter ignores them
    // (the flash icon and the flash request) or reads only the light flag.
    DWORD SetFlashIcon(HICON icon);
    DWORD SetTabStyle(BYTE style);
    DWORD SetLightBackground(BYTE light);
    DWORD Flash();
    DWORD SetSelected(BYTE selected);

    DWORD OnDrawBackground(CDC* dc, CRect* rect) override;

protected:
    BYTE m_byTabStyle = 0;
    BYTE m_bySelected = 0;
    DWORD m_dwSpare = 0;
    BYTE m_byLightBackground = 0;
    BYTE m_byFlashRequest = 0;
    HICON m_hFlashIcon = nullptr;
};
