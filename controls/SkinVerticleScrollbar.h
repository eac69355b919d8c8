// A bitmap vertical scroll bar for the skinned list. The list carries one as
// a member but never creates it as a window, so only its state exists; the
// geometry it would use is kept here for whoever creates it.
#pragma once
#include "platform/framework/Afx.h"

class CListCtrl;

class CSkinVerticleScrollbar : public CStatic {
public:
    static constexpr int kWidth = 12;
    static constexpr int kThumbTopMin = 36;
    static constexpr int kThumbHeight = 26;

    CSkinVerticleScrollbar();
    ~CSkinVerticleScrollbar() override;

    CListCtrl* m_pList = nullptr;
    bool m_bMouseDownArrowUp = false;
    bool m_bMouseDownArrowDown = false;
    bool m_bDragging = false;
    bool m_bMouseDown = false;
    int m_nThumbTop = kThumbTopMin;
    double m_dbThumbInterval = 0.0;  // pixels per scroll unit
};
