// The report-view list of found files. On top of the list-view control it
// keeps a record per cell (enabled, checked, image), draws every cell itself
// (a check box with a tick in check-box columns, grey text for disabled
// rows), toggles a cell's check box on a left click inside it, and reports
// clicks, check and enable changes to its parent (ListCtrlExCellNotify.h).
//
// Column types: 1 = check-box column (stores a check state and draws a
// box); any other value = text column. Types 0 to 2 accept check-box clicks.
#pragma once
#include <map>
#include <utility>

#include "controls/ListCtrlExCell.h"
#include "controls/ListCtrlExCellNotify.h"
#include "platform/framework/Afx.h"

class CListCtrlEx : public CListCtrl {
    DECLARE_DYNAMIC(CListCtrlEx)

public:
    CListCtrlEx();
    ~CListCtrlEx() override;

    // Remembers `kind` and gives the list its image list of that kind.
    CImageList* SetImageList(CImageList* list, int kind);
    // Records the column's type, then inserts the column.
    int InsertColumn(int column, LPCSTR heading, int width, int columnType, int format = LVCFMT_LEFT,
                     int subItem = -1);
    // Deletes the rows, and with them every cell record; 0 (cells kept) when
    // the rows cannot be deleted.
    BOOL DeleteAllItems();
    // Deletes the row and its cell records; later rows keep their keys.
    BOOL DeleteItem(int row);
    // Deletes the column and its recorded type.
    BOOL DeleteColumn(int column);

    // Sets the enabled bit, repaints the row's check box at once and sends
    // WM_LISTCTRLEX_ENABLE; returns the parent's answer (0 without a
    // rectangle or a parent).
    LRESULT SetCellEnabled(int row, int column, BOOL enabled);
    // 0 for a row or column out of range.
    BOOL IsCellEnabled(int row, int column);
    void SetCellImage(int row, int column, int image);
    // Only in a check-box column: sets the checked bit, repaints the row's
    // check box at once and sends WM_LISTCTRLEX_CHECK; returns the parent's answer.
    LRESULT SetCellCheck(int row, int column, BOOL checked);
    BOOL GetCellCheck(int row, int column);
    // A square as high as the row, 7 pixels in from the cell's left edge.
    BOOL GetCheckBoxRect(int row, int column, CRect& rect);

    // Column 0: the item rectangle cut at column 1's left edge; others: the
    // sub-item rectangle. FALSE for a row or column out of range.
    BOOL GetCellRect(int row, int column, CRect& rect, int part = LVIR_BOUNDS);
    // The cell's record, made on first use (all of them when none exists).
    CListCtrlExCell& GetCell(int row, int column);
    CListCtrlExCell* GetCellData(int row, int column) { return &GetCell(row, column); }
    // A column without a recorded type is recorded as type 0.
    int GetColumnType(int column);
    void SetColumnType(int column, int type);
    // LVCFMT_LEFT, _RIGHT or _CENTER; centre when the list cannot tell.
    int GetColumnFormat(int column);
    int GetColumnCount() const;
    CListCtrlExCellPos CellFromPoint(CPoint point);
    BOOL GetRowRect(int row, CRect& rect);
    BOOL GetColumnRect(int column, CRect& rect);

protected:
    void PreSubclassWindow() override;

    void OnCustomDraw(NMHDR* header, LRESULT* result);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnDestroy();

    // Answer to the custom-draw request of one cell (skips default drawing).
    LRESULT DrawCell(CDC* dc, int row, int column, const CRect& rect, const CString& text, bool selected);
    void DrawTextCell(CDC* dc, int row, int column, const CRect& rect, const CString& text, COLORREF textColour,
                      COLORREF backColour);
    void DrawCheckCell(CDC* dc, int row, int column, const CRect& rect, const CString& text, COLORREF textColour,
                       COLORREF backColour);

    std::map<std::pair<int, int>, CListCtrlExCell> m_mapCells;
    std::map<int, int> m_mapColumnTypes;
    int m_nImageListType = 0;
    // Posted messages carry the address of these; they live as long as the list.
    CListCtrlExCellPos m_dblClickPos{-1, -1};
    CListCtrlExCellPos m_rightClickPos{-1, -1};

    DECLARE_MESSAGE_MAP()

private:
    bool InRange(int row, int column) const;
    LRESULT SendToParent(UINT message, LPARAM record);
    void RepaintCheckBox(int row, int shrink);
    void DrawImage(CDC* dc, int image, const CRect& square, COLORREF backColour);
    // A cell's text in `area`, whose right edge is set kTextRightMargin
    // pixels inside the cell's; a text too long ends in "...".
    static void DrawCellText(CDC* dc, const CString& text, CRect area, int cellRight, UINT align,
                             COLORREF textColour);
};
