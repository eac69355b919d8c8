/*
 * Extends the report-view list with a record for each cell, keyed by (row, column), and a type for
 * each column. It draws every cell itself through custom draw and turns mouse input into check
 * toggles and messages to the parent. Custom draw answers each sub-item stage with DrawCell, which
 * chooses text or check-box drawing by column type. Records are made lazily by GetCell. The state
 * setters send the address of a stack record synchronously, while double and right clicks post the
 * address of a member record. On destruction the list closes the shared in-place editors.
 */
#include "controls/ListCtrlEx.h"

#include <algorithm>
#include <climits>

#include "controls/InPlaceCombo.h"
#include "controls/InPlaceEdit.h"

IMPLEMENT_DYNAMIC(CListCtrlEx, CListCtrl)

BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// COLORREF values are laid out as 0x00BBGGRR, so these cannot be read as RGB hex.
constexpr COLORREF kDisabledText = 0x818181;
constexpr COLORREF kBoxFrame = 0x996633;
constexpr COLORREF kTick = 0x3333FF;
constexpr COLORREF kDisabledMark = 0xC0C0C0;
constexpr int kTextRightMargin = 3;  // the gap between a cell's text and the next column

} // namespace

CListCtrlEx::CListCtrlEx() = default;

// The editors are shared by the whole process, so this deletes them for every list; a later
// GetInstance then creates new ones.
CListCtrlEx::~CListCtrlEx() {
    CInPlaceCombo::DeleteInstance();
    CInPlaceEdit::DeleteInstance();
}

void CListCtrlEx::PreSubclassWindow() {
    // Every cell is drawn as a report-view cell: the list must be in report view.
    CListCtrl::PreSubclassWindow();
}

// ---------------------------------------------------------------------------
// Columns, rows and cells

CImageList* CListCtrlEx::SetImageList(CImageList* list, int kind) {
    // The kind is kept so that drawing can fetch the same image list again with LVM_GETIMAGELIST.
    m_nImageListType = kind;
    return CListCtrl::SetImageList(list, kind);
}

int CListCtrlEx::InsertColumn(int column, LPCSTR heading, int width, int columnType, int format, int subItem) {
    // The type is recorded under the requested index before the list inserts the column.
    m_mapColumnTypes[column] = columnType;
    return CListCtrl::InsertColumn(column, heading, format, width, subItem);
}

BOOL CListCtrlEx::DeleteAllItems() {
    if (!CListCtrl::DeleteAllItems()) return FALSE;
    m_mapCells.clear();
    return TRUE;
}

BOOL CListCtrlEx::DeleteItem(int row) {
    if (!CListCtrl::DeleteItem(row)) return FALSE;
    // Keys sort by row and then column, so lower_bound at (row, INT_MIN) lands on the row's first
    // record, and the loop stops at the next row. Example: deleting row 3 erases (3,0) and (3,1)
    // but leaves (4,0) keyed as row 4.
    for (auto it = m_mapCells.lower_bound({row, INT_MIN}); it != m_mapCells.end() && it->first.first == row;)
        it = m_mapCells.erase(it);
    return TRUE;
}

BOOL CListCtrlEx::DeleteColumn(int column) {
    if (!CListCtrl::DeleteColumn(column)) return FALSE;
    m_mapColumnTypes.erase(column);
    return TRUE;
}

int CListCtrlEx::GetColumnCount() const {
    // The column count comes from the header control; when the list has no header, the count is 0.
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

bool CListCtrlEx::InRange(int row, int column) const {
    return row >= 0 && row < GetItemCount() && column >= 0 && column < GetColumnCount();
}

CListCtrlExCell& CListCtrlEx::GetCell(int row, int column) {
    // The first call on an empty map makes a record for every existing cell, each one enabled and
    // without an image. Later calls add only the cell asked for. Example: 3 rows by 2 columns
    // gives 6 records on the first call.
    if (m_mapCells.empty()) {
        const int rows = GetItemCount();
        const int columns = GetColumnCount();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) m_mapCells[{r, c}].column = c;
    }
    auto [it, inserted] = m_mapCells.try_emplace({row, column});
    if (inserted) it->second.column = column;
    return it->second;
}

int CListCtrlEx::GetColumnType(int column) {
    // try_emplace leaves a known type as it is but records 0 for an unknown column, so even
    // reading a type can grow the map.
    auto [it, inserted] = m_mapColumnTypes.try_emplace(column, 0);
    return it->second;
}

void CListCtrlEx::SetColumnType(int column, int type) {
    // As in GetCell, the first write fills every existing column with type 0, so that each column
    // has a record.
    if (m_mapColumnTypes.empty()) {
        const int columns = GetColumnCount();
        for (int c = 0; c < columns; ++c) m_mapColumnTypes[c] = 0;
    }
    m_mapColumnTypes[column] = type;
}

int CListCtrlEx::GetColumnFormat(int column) {
    LVCOLUMNA info{};
    info.mask = LVCF_FMT;
    // The mask keeps only the left, right or centre bits and drops any other format flags.
    if (!GetColumn(column, &info)) return LVCFMT_CENTER;
    return info.fmt & LVCFMT_JUSTIFYMASK;
}

BOOL CListCtrlEx::GetCellRect(int row, int column, CRect& rect, int part) {
    if (!InRange(row, column)) return FALSE;
    // Column 0's item rectangle is cut at column 1's left edge so that it covers column 0 alone.
    // Example: an item spanning 0..400 with column 1 starting at 120 gives 0..120.
    if (column != 0) return GetSubItemRect(row, column, part, rect);
    if (!GetItemRect(row, &rect, static_cast<UINT>(part))) return FALSE;
    if (GetColumnCount() > 1) {
        CRect next;
        if (GetSubItemRect(row, 1, LVIR_BOUNDS, next)) rect.right = next.left;
    }
    return TRUE;
}

BOOL CListCtrlEx::GetRowRect(int row, CRect& rect) { return GetItemRect(row, &rect, LVIR_BOUNDS); }

// Every row's cell rectangle is joined into one. The result is FALSE when there are no rows or no
// cell rectangle could be obtained.
BOOL CListCtrlEx::GetColumnRect(int column, CRect& rect) {
    const int rows = GetItemCount();
    rect.SetRectEmpty();
    for (int r = 0; r < rows; ++r) {
        CRect cell;
        if (GetCellRect(r, column, cell)) rect.UnionRect(&rect, &cell);
    }
    return !rect.IsRectEmpty();
}

// Example: a cell spanning 100..200 and 18 high gives a box from 107 to 125.
BOOL CListCtrlEx::GetCheckBoxRect(int row, int column, CRect& rect) {
    CRect cell;
    if (!GetCellRect(row, column, cell)) return FALSE;
    rect = cell;
    rect.left += 7;
    rect.right = rect.left + cell.Height();
    return TRUE;
}

CListCtrlExCellPos CListCtrlEx::CellFromPoint(CPoint point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    // The row comes from the hit test. The column is found by testing each cell rectangle in turn,
    // so column 0 is matched against its narrowed rectangle.
    HitTest(&hit);
    SubItemHitTest(&hit);
    const int row = hit.iItem;
    if (row >= 0 && row < GetItemCount()) {
        const int columns = GetColumnCount();
        for (int c = 0; c < columns; ++c) {
            CRect cell;
            if (GetCellRect(row, c, cell) && cell.PtInRect(point)) return {row, c};
        }
    }
    return {-1, -1};
}

// ---------------------------------------------------------------------------
// Cell state

LRESULT CListCtrlEx::SendToParent(UINT message, LPARAM record) {
    HWND parent = ::GetParent(m_hWnd);
    // Nothing is sent without a parent, and 0 is returned. The record pointer stays valid only
    // during this synchronous send.
    if (!parent) return 0;
    return ::SendMessageA(parent, message, reinterpret_cast<WPARAM>(this), record);
}

void CListCtrlEx::RepaintCheckBox(int row, int shrink) {
    CRect box;
    if (!GetCheckBoxRect(row, 0, box)) return;
    // DeflateRect takes shrink off each side. Example: shrink 2 on an 18-pixel box repaints only
    // its inner 14 pixels.
    box.DeflateRect(shrink, shrink);
    InvalidateRect(&box);
    // UpdateWindow paints straight away, so the new state shows before the parent is told of it.
    UpdateWindow();
}

LRESULT CListCtrlEx::SetCellEnabled(int row, int column, BOOL enabled) {
    CListCtrlExCell& cell = GetCell(row, column);
    if (enabled)
        cell.flags |= CListCtrlExCell::kEnabled;
    else
        cell.flags &= ~CListCtrlExCell::kEnabled;
    CRect box;
    // The flag is already changed at this point. The method stops before repainting and notifying
    // when the row has no box rectangle or the list has no parent.
    if (!GetCheckBoxRect(row, 0, box) || !::GetParent(m_hWnd)) return 0;
    RepaintCheckBox(row, 0);
    // note lives on the stack, but the send is synchronous, so the parent reads it before it goes
    // out of scope.
    CListCtrlExCellNotify note{row, column, enabled ? 1 : 0};
    return SendToParent(WM_LISTCTRLEX_ENABLE, reinterpret_cast<LPARAM>(&note));
}

BOOL CListCtrlEx::IsCellEnabled(int row, int column) {
    if (!InRange(row, column)) return FALSE;
    return GetCell(row, column).IsEnabled();
}

void CListCtrlEx::SetCellImage(int row, int column, int image) { GetCell(row, column).image = image; }

LRESULT CListCtrlEx::SetCellCheck(int row, int column, BOOL checked) {
    // Only type 1 columns store a check. In any other column the record is left untouched and 0 is
    // returned.
    if (GetColumnType(column) != 1) return 0;
    CListCtrlExCell& cell = GetCell(row, column);
    if (checked)
        cell.flags |= CListCtrlExCell::kChecked;
    else
        cell.flags &= ~CListCtrlExCell::kChecked;
    RepaintCheckBox(row, 0);
    CListCtrlExCellNotify note{row, column, checked ? 1 : 0};
    return SendToParent(WM_LISTCTRLEX_CHECK, reinterpret_cast<LPARAM>(&note));
}

BOOL CListCtrlEx::GetCellCheck(int row, int column) { return GetCell(row, column).IsChecked(); }

// ---------------------------------------------------------------------------
// Drawing

void CListCtrlEx::OnCustomDraw(NMHDR* header, LRESULT* result) {
    NMLVCUSTOMDRAW* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    *result = 0;
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    // Asking for item and sub-item notifications at both of these stages is what makes the list
    // send one CDDS_SUBITEM stage for each cell.
    case CDDS_ITEMPREPAINT:
        *result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYSUBITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const int row = static_cast<int>(draw->nmcd.dwItemSpec);
        const int column = draw->iSubItem;
        CRect rect;
        // A cell out of range leaves the result at 0, so the list draws that cell the default way.
        if (!GetCellRect(row, column, rect)) break;
        const CString text = GetItemText(row, column);
        const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        *result = DrawCell(CDC::FromHandle(draw->nmcd.hdc), row, column, rect, text, selected);
        break;
    }
    default:
        break;
    }
}

LRESULT CListCtrlEx::DrawCell(CDC* dc, int row, int column, const CRect& rect, const CString& text, bool selected) {
    COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    // Whether a row is disabled is read from its column 0 record, so disabling column 0 greys the
    // text of the whole row.
    if (!GetCell(row, 0).IsEnabled()) fore = kDisabledText;
    if (GetColumnType(column) == 1)
        DrawCheckCell(dc, row, column, rect, text, fore, back);
    else
        DrawTextCell(dc, row, column, rect, text, fore, back);
    // CDRF_SKIPDEFAULT keeps the list from painting over the cell drawn here.
    return CDRF_SKIPDEFAULT;
}

void CListCtrlEx::DrawImage(CDC* dc, int image, const CRect& square, COLORREF backColour) {
    HIMAGELIST list = reinterpret_cast<HIMAGELIST>(
        ::SendMessageA(m_hWnd, LVM_GETIMAGELIST, static_cast<WPARAM>(m_nImageListType), 0));
    if (!list || image < 0) return;
    // No wider or higher than the image itself: past its edge lie the list's
    // other images.
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(list, &cx, &cy);
    ::ImageList_DrawEx(list, image, dc->m_hDC, square.left, square.top, std::min(square.Width(), cx),
                       std::min(square.Height(), cy), backColour, backColour, ILD_NORMAL);
}

void CListCtrlEx::DrawTextCell(CDC* dc, int row, int column, const CRect& rect, const CString& text,
                               COLORREF textColour, COLORREF backColour) {
    dc->FillSolidRect(&rect, backColour);
    CRect textArea = rect;
    const int image = GetCell(row, column).image;
    HIMAGELIST list = reinterpret_cast<HIMAGELIST>(
        ::SendMessageA(m_hWnd, LVM_GETIMAGELIST, static_cast<WPARAM>(m_nImageListType), 0));
    // Example: an 18-high cell at x=100 draws its image in 100..118 and starts its text at 121;
    // without an image, the text starts at 103.
    if (image >= 0 && list) {
        CRect square(rect.left, rect.top, rect.left + rect.Height(), rect.bottom);
        DrawImage(dc, image, square, backColour);
        textArea.left = square.right + 3;
    } else {
        textArea.left = rect.left + 3;
    }
    UINT align = DT_LEFT;
    switch (GetColumnFormat(column)) {
    case LVCFMT_RIGHT:
        align = DT_RIGHT;
        break;
    case LVCFMT_CENTER:
        align = DT_CENTER;
        break;
    default:
        break;
    }
    DrawCellText(dc, text, textArea, rect.right, align, textColour);
}

void CListCtrlEx::DrawCellText(CDC* dc, const CString& text, CRect area, int cellRight, UINT align,
                               COLORREF textColour) {
    // A text longer than its column ends in "..." a little before the next
    // column, so that it never reads on into the next column's text and the
    // user sees that widening the column shows more.
    area.right = std::max<LONG>(area.left, cellRight - kTextRightMargin);
    const COLORREF oldColour = dc->SetTextColor(textColour);
    // TRANSPARENT keeps the background that was already filled. The old colour and mode are
    // restored afterwards because the device context belongs to the list.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // A found file's name may hold "&": it is shown as it is, never as an underline.
    dc->DrawText(text, &area, align | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
}

void CListCtrlEx::DrawCheckCell(CDC* dc, int row, int column, const CRect& rect, const CString& text,
                                COLORREF textColour, COLORREF backColour) {
    const CListCtrlExCell& cell = GetCell(row, column);
    const bool rowEnabled = GetCell(row, 0).IsEnabled();

    // Example: a cell at left 100 with top 0 and bottom 20 gives a box spanning 107..123 by 2..18,
    // an image area spanning 125..141, and text starting at 142.
    CRect box(rect.left + 7, rect.top + 2, 0, rect.bottom - 2);
    box.right = box.left + box.Height();
    CRect imageArea(box.right + 2, rect.top, box.right + 18, rect.bottom);
    // In rows taller than 16 pixels, the 16-pixel image area is centred vertically; with height 20
    // it spans 2..18.
    if (rect.Height() > 16) {
        imageArea.top = rect.top + rect.Height() / 2 - 8;
        imageArea.bottom = imageArea.top + 16;
    }
    CRect textArea(box.right + 19, rect.top, rect.right, rect.bottom);

    dc->FillSolidRect(&textArea, backColour);
    // The box is always filled with the window colour, even on a selected row.
    dc->FillSolidRect(&box, ::GetSysColor(COLOR_WINDOW));

    CPen frame(PS_SOLID, 1, cell.IsEnabled() ? kBoxFrame : kDisabledMark);
    CPen* oldPen = dc->SelectObject(&frame);
    // NULL_BRUSH leaves the just-filled inside untouched while Rectangle draws only the frame.
    HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
    dc->Rectangle(&box);
    dc->SelectObject(oldBrush);

    if (cell.IsChecked()) {
        CPen tick(PS_SOLID, 1, cell.IsEnabled() ? kTick : kDisabledMark);
        dc->SelectObject(&tick);
        // Example: a 16-wide box at left 107 and top 2 gives w=4. Strokes run from x=119 to 116
        // while stepping down from y=6, then from x=115 to 113 while stepping back up; each stroke
        // is 3 pixels tall.
        const int w = box.Width() / 4;
        int x = box.left + 3 * w;
        int y = box.top + w;
        for (int i = 0; i < 4; ++i, --x, ++y) {
            dc->MoveTo(x, y);
            dc->LineTo(x, y + 3);
        }
        for (int i = 0; i < 3; ++i, --x, --y) {
            dc->MoveTo(x, y);
            dc->LineTo(x, y + 3);
        }
        // The frame pen is selected again so that the tick pen is no longer in the device context
        // when it is destroyed at the end of this block.
        dc->SelectObject(&frame);
    }
    dc->SelectObject(oldPen);

    // Disabled rows are drawn without their check-column image.
    if (rowEnabled) DrawImage(dc, cell.image, imageArea, backColour);

    DrawCellText(dc, text, textArea, rect.right, DT_LEFT, textColour);
}

// ---------------------------------------------------------------------------
// Mouse

void CListCtrlEx::OnLButtonDown(UINT flags, CPoint point) {
    // Tested where the click was made, not where the pointer is when the
    // list takes the click: a busy window takes it late, and a pointer that
    // has moved on by then would cost the row its click.
    UINT hitFlags = 0;
    HitTest(point, &hitFlags);
    // Returning without calling Default means the list itself never receives this click, so the
    // click neither selects a row nor is reported.
    if (!(hitFlags & LVHT_ONITEMLABEL)) return;

    const CListCtrlExCellPos pos = CellFromPoint(point);
    if (GetItemCount() == 0 || pos.row < 0 || pos.row >= GetItemCount() || !IsCellEnabled(pos.row, 0)) return;

    // Default lets the list select the row before any toggle. Shift and Ctrl clicks stop after
    // that selection, without toggling or notifying.
    Default();
    if (flags & (MK_SHIFT | MK_CONTROL)) return;
    if (!InRange(pos.row, pos.column)) return;

    CRect box;
    const int type = GetColumnType(pos.column);
    if (GetCell(pos.row, pos.column).IsEnabled() && type >= 0 && type <= 2 &&
        GetCheckBoxRect(pos.row, pos.column, box) && box.PtInRect(point)) {
        // SetCellCheck has already sent WM_LISTCTRLEX_CHECK. WM_LISTCTRLEX_CHECKCLICK follows with
        // the state read back after the toggle.
        SetCellCheck(pos.row, pos.column, !GetCellCheck(pos.row, pos.column));
        CListCtrlExCellNotify note{pos.row, pos.column, GetCellCheck(pos.row, pos.column) ? 1 : 0};
        SendToParent(WM_LISTCTRLEX_CHECKCLICK, reinterpret_cast<LPARAM>(&note));
    }
    CListCtrlExCellPos click = pos;
    SendToParent(WM_LISTCTRLEX_CLICK, reinterpret_cast<LPARAM>(&click));
}

void CListCtrlEx::OnLButtonDblClk(UINT /*flags*/, CPoint point) {
    const CListCtrlExCellPos pos = CellFromPoint(point);
    if (GetItemCount() == 0) return;
    if (!InRange(pos.row, pos.column)) return;
    if (GetCell(pos.row, pos.column).IsEnabled()) RepaintCheckBox(pos.row, 2);
    // The message is posted, so the parent reads the position later; the position is kept in a
    // member because a local would already be gone by then.
    m_dblClickPos = pos;
    if (HWND parent = ::GetParent(m_hWnd))
        ::PostMessageA(parent, WM_LISTCTRLEX_DBLCLK, reinterpret_cast<WPARAM>(this),
                       reinterpret_cast<LPARAM>(&m_dblClickPos));
    Default();
}

void CListCtrlEx::OnRButtonDown(UINT /*flags*/, CPoint point) {
    if (GetItemCount() == 0) return;
    // Stored in a member for the same reason as m_dblClickPos: the posted message is read after
    // this handler returns.
    m_rightClickPos = CellFromPoint(point);
    if (HWND parent = ::GetParent(m_hWnd))
        ::PostMessageA(parent, WM_LISTCTRLEX_RCLICK, reinterpret_cast<WPARAM>(this),
                       reinterpret_cast<LPARAM>(&m_rightClickPos));
    Default();
}

void CListCtrlEx::OnDestroy() {
    CListCtrl::OnDestroy();
    // GetInstance creates an editor object if none exists yet. The windows are closed by posting,
    // so they close only after this handler has returned.
    CInPlaceCombo* combo = CInPlaceCombo::GetInstance();
    if (combo->m_hWnd && ::IsWindow(combo->m_hWnd)) combo->PostMessage(WM_CLOSE);
    CInPlaceEdit* edit = CInPlaceEdit::GetInstance();
    if (edit->m_hWnd && ::IsWindow(edit->m_hWnd)) edit->PostMessage(WM_CLOSE);
}
