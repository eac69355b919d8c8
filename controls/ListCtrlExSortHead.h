// A list header that draws a small sort arrow in the sorted column.
#pragma once
#include "platform/framework/Afx.h"

class CListCtrlExSortHead : public CHeaderCtrl {
    DECLARE_DYNAMIC(CListCtrlExSortHead)

public:
    CListCtrlExSortHead();
    ~CListCtrlExSortHead() override;

    // Marks `column` (a header item) as the sort column, `descending` with
    // the arrow's point down, makes the item owner-drawn and repaints.
    // Columns sorted before stay owner-drawn.
    void SetSortImage(int column, BOOL descending);
    int GetSortColumn() const { return m_nSortColumn; }

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

protected:
    void OnCustomDraw(NMHDR* header, LRESULT* result);

    int m_nSortColumn = -1;
    int m_bDescending = 0;

    DECLARE_MESSAGE_MAP()
};
