// A bitmap horizontal scroll bar for the skinned list. Like the vertical one
// it is a member of the list that is never created as a window.
#pragma once
#include "platform/framework/Afx.h"

class CListCtrl;

class CSkinHorizontalScrollbar : public CStatic {
public:
    static constexpr int kHeight = 12;
    static constexpr int kThumbLeftMin = 25;
    static constexpr int kThumbWidth = 26;

    CSkinHorizontalScrollbar();
    ~CSkinHorizontalScrollbar() override;

    bool m_bMouseDownArrowRight = false;
    bool m_bMouseDownArrowLeft = false;
    bool m_bDragging = false;
    bool m_bMouseDown = false;
    int m_nThumbLeft = kThumbLeftMin;
    double m_dbThumbInterval = 0.0;  // pixels per scroll unit
    CListCtrl* m_pList = nullptr;
};
