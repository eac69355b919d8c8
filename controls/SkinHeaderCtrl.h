// The column header of the skinned list: a grey gradient from three small
// bitmaps (background, left edge of the first column, divider at each
// column's right end) with the column texts centred in "宋体".
#pragma once
#include "platform/framework/Afx.h"

class CSkinHeaderCtrl : public CHeaderCtrl {
public:
    CSkinHeaderCtrl();
    ~CSkinHeaderCtrl() override;

    // The picture is complete without it; derived headers may add to it.
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);

    DECLARE_MESSAGE_MAP()
};
