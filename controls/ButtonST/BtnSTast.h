// The button of the assistant side panel: two light-blue gradient bands in a
// one-pixel frame with rounded corners, a lighter upper band under the mouse,
// a caption that is not dropped, and a face that can flash four times
// (yellow, then green) at the next paint on request.
#pragma once
#include "controls/ButtonST/BtnSTBase.h"

class CBtnSTast : public CBtnSTBase {
public:
    CBtnSTast();

    // Stored; nothing reads it.
    DWORD SetLightBackground(BYTE light);
    // The next paint flashes the face, then clears the request.
    DWORD Flash();
    BOOL IsFlashRequested() const { return m_byFlashRequest != 0; }

    DWORD OnDrawBackground(CDC* dc, CRect* rect) override;

protected:
    void FlashFace(CDC* dc, const CRect& client);

    BYTE m_byTabStyle = 0;
    BYTE m_bySelected = 0;
    BYTE m_byLightBackground = 0;
    BYTE m_byFlashRequest = 0;
    BYTE m_byUnused = 0;
    HICON m_hFlashIcon = nullptr;
};
