// The four caption buttons of the main window (close, maximise or restore,
// minimise, help menu), which has no system caption of its own. Two blue
// bands at rest, a solid fill under the mouse (red for the close button),
// never the transparent look; leaving a button asks the main window to
// repaint all of its caption and scan-mode buttons.
#pragma once
#include "controls/ButtonST/BtnSTBase.h"

class CBtnSTsys : public CBtnSTBase {
public:
    CBtnSTsys();

    // Nonzero: the fill under the mouse is red. Shows at the next hover.
    void SetCloseStyle(BYTE close);
    // Stored; nothing reads them.
    DWORD SetLightBackground(BYTE light);
    DWORD Flash();

    DWORD OnDrawBackground(CDC* dc, CRect* rect) override;

protected:
    void DrawFace(CDC* dc, CRect* item) override;
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);

    BYTE m_byLightBackground = 0;
    BYTE m_byFlashRequest = 0;
    BYTE m_byCloseStyle = 0;

    DECLARE_MESSAGE_MAP()
};
