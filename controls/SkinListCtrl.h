// A report-view list with its own look: painted through one off-screen
// bitmap per paint (no flicker), the selected row in fixed colours (white on
// dark blue, with or without the focus) and a bitmap header. Bind it to an
// existing list of a dialog template (DDX_Control): the header is subclassed
// with it.
#pragma once
#include <cstdint>

#include "controls/SkinHeaderCtrl.h"
#include "controls/SkinHorizontalScrollbar.h"
#include "controls/SkinVerticleScrollbar.h"
#include "platform/framework/Afx.h"

class CSkinListCtrl : public CListCtrl {
public:
    CSkinListCtrl();
    ~CSkinListCtrl() override;

    COLORREF m_clrSelText;
    COLORREF m_clrSelBack;
    CSkinHeaderCtrl m_SkinHeaderCtrl;
    CSkinVerticleScrollbar m_SkinVerticleScrollbar;
    CSkinHorizontalScrollbar m_SkinHorizontalScrollbar;

    // Whether the row being painted now was selected (one for all lists:
    // painting happens on the interface thread, one row at a time).
    static uint8_t s_bRowSelected;

protected:
    void PreSubclassWindow() override;

    void OnCustomDraw(NMHDR* nmhdr, LRESULT* result);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);

    DECLARE_MESSAGE_MAP()
};
