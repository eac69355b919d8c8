// A report-view list that keeps no cell contents of its own: for every cell
// it paints, and for display-information and find-item requests, it asks its
// parent for the cell's text and style (WM_LISTMAKESURE_GETCELL), and draws
// the cell itself. It can show a focus cell (one focused column inside the
// selected row) that moves on a click with the parent's consent. The row
// g_nProgressBoldRow is drawn bold.
//
// A press on a row whose own item text is empty is ignored, so a list of
// empty items only displays what the parent answers.
#pragma once
#include <memory>

#include "controls/ListMakeSureCell.h"
#include "controls/ListMakeSureMessages.h"
#include "platform/framework/Afx.h"

class CListMakeSure : public CListCtrl {
public:
    CListMakeSure();
    ~CListMakeSure() override;

    void EnableFocusCell(bool on) { m_bFocusCell = on ? 1 : 0; }
    bool IsFocusCellEnabled() const { return m_bFocusCell != 0; }
    int GetFocusColumn() const { return m_nFocusColumn; }
    // Moves the focus cell to `column`, repainting the old and new cells.
    void SetFocusColumn(int column);
    // Drawn in the middle of the list while it has no rows.
    void SetEmptyText(LPCSTR text) { m_strEmptyText = text; }
    void SetEmptyText(UINT stringId) { m_strEmptyText.LoadString(stringId); }
    // Column searched by find-item requests: -1 the focus column, -2 none
    // (the parent answers them).
    void SetFindColumn(int column) { m_nFindColumn = column; }

    // Resets the cell record for (row, column), fills what the list knows,
    // asks the parent for the rest and returns the record.
    virtual CListMakeSureCell* RequestCell(int row, int column);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void OnPaint();
    void OnCustomDraw(NMHDR* header, LRESULT* result);
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnHotTrack(NMHDR* header, LRESULT* result);
    BOOL OnClick(NMHDR* header, LRESULT* result);
    BOOL OnDblClick(NMHDR* header, LRESULT* result);
    BOOL OnFindItem(NMHDR* header, LRESULT* result);
    BOOL OnFindItemW(NMHDR* header, LRESULT* result);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);

    BOOL GetCellRect(int row, int column, int code, CRect& rect);
    BOOL GetCellTextRect(int row, int column, CRect& rect);
    bool IsCellSelected(int row, int column);
    bool IsFullRowSelect();
    UINT GetColumnAlignment(int column);
    COLORREF GetCellTextColor(const CListMakeSureCell& cell, bool noSelection);
    COLORREF GetCellBackColor(const CListMakeSureCell& cell, bool noSelection);
    void PaintCell(CDC* dc, int row, int column);
    void DrawCell(const CListMakeSureCell& cell, CDC* dc);
    bool HitTestCell(CPoint point, int& row, int& column);
    // mode 0 the cells' bounds, 3 their text; 1 and 2 (image, check box) are empty here.
    void InvalidateCells(int firstRow, int lastRow, int column, int mode, BOOL erase);
    void ClipToVisibleRows(int& firstRow, int& lastRow);
    void MoveFocusColumn(int column);
    void EnsureColumnVisible(int column);

    int m_nFindColumn = -1;
    uint8_t m_bFocusCell = 1;
    int m_nFocusColumn = 0;
    CString m_strEmptyText;
    std::unique_ptr<CListMakeSureCell> m_pCell;

    DECLARE_MESSAGE_MAP()

private:
    void PressIfOnARow(CPoint point);
    BOOL FindText(const CString& wanted, int startRow, LRESULT* result);
    bool HasFocus() const { return ::GetFocus() == m_hWnd; }
};
