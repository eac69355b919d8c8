/*
 * Draws a report-view list whose cells all come from the parent. Custom draw runs row by row and
 * sub-item by sub-item, and each sub-item goes through RequestCell. RequestCell resets one shared
 * cell record, fills in the selection, hot and alignment facts, and sends it to the parent with
 * WM_LISTMAKESURE_GETCELL before DrawCell paints it. Display-information and find-item requests
 * read the same record. Mouse presses reach the list only on rows with text; a click moves the
 * focus column with the parent's consent through WM_LISTMAKESURE_FOCUSCOLUMN and is then reported
 * as WM_LISTMAKESURE_CELLCLICK.
 */
#include "controls/ListMakeSure.h"

#include <algorithm>
#include <vector>

#include "common/Globals.h"
#include "platform/MessageBoxSeam.h"

BEGIN_MESSAGE_MAP(CListMakeSure, CListCtrl)
    ON_WM_PAINT()
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOA, OnGetDispInfo)
    ON_NOTIFY_REFLECT(LVN_HOTTRACK, OnHotTrack)
    ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT_EX(NM_DBLCLK, OnDblClick)
    ON_NOTIFY_REFLECT_EX(LVN_ODFINDITEMA, OnFindItem)
    ON_NOTIFY_REFLECT_EX(LVN_ODFINDITEMW, OnFindItemW)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CListMakeSure::CListMakeSure() : m_pCell(std::make_unique<CListMakeSureCell>()) {}

CListMakeSure::~CListMakeSure() = default;

// The style checks only show a message; subclassing goes on after either one.
void CListMakeSure::PreSubclassWindow() {
    const DWORD style = GetStyle();
    if (style & LVS_OWNERDRAWFIXED)
        plm::ShowMessageBox(nullptr,
                            "ERROR : You should NOT set the LVS_OWNERDRAWFIXED style for your CListMakeSure in the "
                            "resources",
                            "Error", MB_OK);
    if ((style & LVS_TYPEMASK) != LVS_REPORT)
        plm::ShowMessageBox(nullptr, "You should only use CListMakeSure in report view. Please change!",
                            "Why not report view?", MB_OK);
    CListCtrl::PreSubclassWindow();
}

// Returning TRUE after dispatching ends translation here, so the base call and the dialog handling
// behind it are skipped for Enter.
BOOL CListMakeSure::PreTranslateMessage(MSG* msg) {
    // Enter goes to the list itself, never to the dialog's default button.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        ::TranslateMessage(msg);
        ::DispatchMessageA(msg);
        return TRUE;
    }
    return CListCtrl::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------------------
// Cells

CListMakeSureCell* CListMakeSure::RequestCell(int row, int column) {
    // There is one record per list, so each call overwrites the previous answer. The returned
    // pointer describes this cell only until the next RequestCell, which is why PaintCell works on
    // a copy. Resetting first keeps text or flags the parent set for another cell from carrying
    // over.
    CListMakeSureCell& cell = *m_pCell;
    cell.Reset();
    cell.row = row;
    cell.column = column;
    cell.selected = IsCellSelected(row, column) ? 1 : 0;
    cell.hot = GetHotItem() == row ? 1 : 0;
    // The parent may replace drawFormat. By default it holds the centred single-line format plus
    // the header item's alignment, for example DT_RIGHT for a right-justified column.
    cell.drawFormat = CListMakeSureCell::kDefaultFormat | GetColumnAlignment(column);
    // With no parent, the record goes back with empty text and default flags, and the cell paints
    // as background only.
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessageA(parent, WM_LISTMAKESURE_GETCELL, reinterpret_cast<WPARAM>(m_hWnd),
                       reinterpret_cast<LPARAM>(&cell));
    return &cell;
}

bool CListMakeSure::IsFullRowSelect() { return (GetExtendedStyle() & LVS_EX_FULLROWSELECT) != 0; }

// Column 0 shows the selection whenever its row is selected; other columns do so only under
// full-row select. In either case the selection shows only while the list has focus or has
// LVS_SHOWSELALWAYS.
bool CListMakeSure::IsCellSelected(int row, int column) {
    if (!(GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) return false;
    if (column != 0 && !IsFullRowSelect()) return false;
    return HasFocus() || (GetStyle() & LVS_SHOWSELALWAYS);
}

// Returns DT_LEFT when there is no header or the item cannot be read, and for any justification
// other than centre or right.
UINT CListMakeSure::GetColumnAlignment(int column) {
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    if (!header || !::SendMessageA(header, HDM_GETITEMA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item)))
        return DT_LEFT;
    switch (item.fmt & HDF_JUSTIFYMASK) {
    case HDF_CENTER:
        return DT_CENTER;
    case HDF_RIGHT:
        return DT_RIGHT;
    default:
        return DT_LEFT;
    }
}

// Ranges are checked against the header's item count, not against any list-side column record. A
// row or column out of range gives FALSE and leaves rect untouched.
BOOL CListMakeSure::GetCellRect(int row, int column, int code, CRect& rect) {
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= columns) return FALSE;
    if (!GetSubItemRect(row, column, code, rect)) return FALSE;
    if (column == 0) {
        // Column 0's sub-item rectangle is the whole row: keep header item 0's
        // edges, moved by the horizontal scroll.
        CRect item;
        CRect rowRect;
        ::SendMessageA(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        GetItemRect(row, &rowRect, LVIR_BOUNDS);
        // For example, if header item 0 spans 0 to 120 and the list is scrolled 30 pixels right,
        // rowRect.left is -30 and the cell runs from -30 to 90.
        rect.left = item.left + rowRect.left;
        rect.right = item.right + rowRect.left;
    }
    return TRUE;
}

BOOL CListMakeSure::GetCellTextRect(int row, int column, CRect& rect) {
    // Cells have no image or check-box part: the text takes the whole cell.
    return GetCellRect(row, column, LVIR_BOUNDS, rect);
}

// Selected cells take the highlight text colour only while the list has focus. Unselected cells,
// and any cell drawn with noSelection, take the hot-light colour when their row is the hot item
// and the window text colour otherwise.
COLORREF CListMakeSure::GetCellTextColor(const CListMakeSureCell& cell, bool noSelection) {
    if (!noSelection && cell.selected) return ::GetSysColor(HasFocus() ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    return ::GetSysColor(GetHotItem() == cell.row ? COLOR_HOTLIGHT : COLOR_WINDOWTEXT);
}

// The checks run in this order. A cell that is not selected, or is drawn with noSelection, gets
// the window colour. Next, the focus cell in a focused list gets the hot-light colour, as does the
// hot row when focus cells are off. Any other selected cell gets the highlight colour while
// focused and the button face colour while not.
COLORREF CListMakeSure::GetCellBackColor(const CListMakeSureCell& cell, bool noSelection) {
    const bool focusCell = m_bFocusCell && cell.column == m_nFocusColumn;
    if (noSelection || !cell.selected) return ::GetSysColor(COLOR_WINDOW);
    if (focusCell && HasFocus()) return ::GetSysColor(COLOR_HOTLIGHT);
    if (!m_bFocusCell && GetHotItem() == cell.row) return ::GetSysColor(COLOR_HOTLIGHT);
    return ::GetSysColor(HasFocus() ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
}

// ---------------------------------------------------------------------------
// Painting

void CListMakeSure::OnCustomDraw(NMHDR* header, LRESULT* result) {
    NMLVCUSTOMDRAW* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
    // Each stage asks for the next one. Without CDRF_NOTIFYITEMDRAW and CDRF_NOTIFYSUBITEMDRAW the
    // sub-item stage never comes, and CDRF_SKIPDEFAULT then keeps the list from painting over
    // PaintCell's work.
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *result = CDRF_NOTIFYITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT:
        *result = CDRF_NOTIFYSUBITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        PaintCell(CDC::FromHandle(draw->nmcd.hdc), static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem);
        *result = CDRF_SKIPDEFAULT;
        break;
    default:
        break;
    }
}

void CListMakeSure::PaintCell(CDC* dc, int row, int column) {
    // Works on a copy, so bold can be set without touching the shared record that later requests
    // reset.
    CListMakeSureCell cell = *RequestCell(row, column);
    // The bold row is the list's to say, whatever the parent answered.
    cell.bold = row == g_nProgressBoldRow ? 1 : 0;
    DrawCell(cell, dc);
}

void CListMakeSure::DrawCell(const CListMakeSureCell& cell, CDC* dc) {
    CRect textRect;
    if (!GetCellTextRect(cell.row, cell.column, textRect)) return;
    const CRect fillRect = textRect;
    // Two separate colour choices follow. The whole cell rectangle shows the selection only under
    // full-row select, while the background behind the glyphs depends on noSelection alone. So a
    // selected column-0 cell without full-row select is filled with the window colour, but its
    // text sits on the selection colour.
    const bool fillSelectable = IsFullRowSelect() && !cell.noSelection;

    if (cell.text.IsEmpty()) {
        dc->FillSolidRect(&fillRect, GetCellBackColor(cell, !fillSelectable));
    } else {
        CFont styled;
        CFont* oldFont = nullptr;
        // A font with only bold or italic changed is built from the DC's current font. If it
        // cannot be created, the text draws in the current font and nothing is restored
        // afterwards.
        if (cell.bold || cell.italic) {
            LOGFONTA lf{};
            if (CFont* current = dc->GetCurrentFont()) current->GetLogFont(&lf);
            if (cell.bold) lf.lfWeight = FW_BOLD;
            if (cell.italic) lf.lfItalic = TRUE;
            if (styled.CreateFontIndirect(&lf)) oldFont = dc->SelectObject(&styled);
        }
        CString text = cell.text;
        text.Replace("&", "&&");  // no mnemonic underline
        // Text starts 5 pixels in from the cell's left edge; the fill still covers the full
        // rectangle, which was copied before this shift.
        textRect.left += 5;
        const COLORREF oldText = dc->SetTextColor(GetCellTextColor(cell, cell.noSelection != 0));
        dc->FillSolidRect(&fillRect, GetCellBackColor(cell, !fillSelectable));
        const COLORREF oldBack = dc->SetBkColor(GetCellBackColor(cell, cell.noSelection != 0));
        const int oldMode = dc->SetBkMode(OPAQUE);
        // A tab is drawn as the space to the next tab stop, whatever format
        // the parent gave: drawn as it is, a font without a glyph for it
        // shows a box.
        dc->DrawText(text, &textRect, cell.drawFormat | DT_EXPANDTABS);
        dc->SetBkMode(oldMode);
        dc->SetBkColor(oldBack);
        dc->SetTextColor(oldText);
        if (oldFont) dc->SelectObject(oldFont);
    }

    // The focus rectangle goes only on the first selected row, and only while focus cells are on
    // and the list has focus. With several rows selected, the other rows show no focus cell.
    if (m_bFocusCell && cell.column == m_nFocusColumn && HasFocus() &&
        cell.row == GetNextItem(-1, LVNI_SELECTED))
        dc->DrawFocusRect(&fillRect);
}

// The list paints itself first. Only an empty list with empty text set then gets the message,
// drawn centred and word-wrapped from 10 pixels below the header's bottom edge. It uses the list's
// text colour (window text for CLR_DEFAULT) and the stock ANSI variable font.
void CListMakeSure::OnPaint() {
    Default();
    if (GetItemCount() != 0 || m_strEmptyText.IsEmpty()) return;
    CRect rc;
    GetWindowRect(&rc);
    ScreenToClient(&rc);
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    CRect item;
    if (header && ::SendMessageA(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item))) rc.top += item.bottom;
    rc.top += 10;
    CClientDC dc(this);
    COLORREF colour = GetTextColor();
    dc.SetTextColor(colour == CLR_DEFAULT ? ::GetSysColor(COLOR_WINDOWTEXT) : colour);
    dc.SetBkMode(TRANSPARENT);
    HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(ANSI_VAR_FONT));
    dc.DrawText(m_strEmptyText, &rc, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_NOCLIP);
    dc.SelectObject(oldFont);
}

// ---------------------------------------------------------------------------
// Requests of the list view

void CListMakeSure::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    // Only text is supplied: an LVIF_IMAGE request still costs a parent query, but its image field
    // is left as it came. lstrcpynA copies at most cchTextMax - 1 characters and always
    // terminates, so a long cell text arrives cut short.
    NMLVDISPINFOA* info = reinterpret_cast<NMLVDISPINFOA*>(header);
    if (info->item.mask & (LVIF_TEXT | LVIF_IMAGE)) {
        const CListMakeSureCell* cell = RequestCell(info->item.iItem, info->item.iSubItem);
        if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0)
            ::lstrcpynA(info->item.pszText, cell->text, info->item.cchTextMax);
    }
    *result = 0;
}

void CListMakeSure::OnHotTrack(NMHDR* /*header*/, LRESULT* result) {
    // Hot tracking never selects a row.
    *result = -1;
}

// With find column -2 the reflected handler returns FALSE, so the notification goes on to the
// parent, which answers the search. Otherwise FindText answers it.
BOOL CListMakeSure::OnFindItem(NMHDR* header, LRESULT* result) {
    if (m_nFindColumn == -2) return FALSE;
    NMLVFINDITEMA* find = reinterpret_cast<NMLVFINDITEMA*>(header);
    return FindText(find->lvfi.psz ? CString(find->lvfi.psz) : CString(), find->iStart, result);
}

// Some list views ask in the wide form even of an ANSI parent.
BOOL CListMakeSure::OnFindItemW(NMHDR* header, LRESULT* result) {
    if (m_nFindColumn == -2) return FALSE;
    NMLVFINDITEMW* find = reinterpret_cast<NMLVFINDITEMW*>(header);
    return FindText(find->lvfi.psz ? CString(find->lvfi.psz) : CString(), find->iStart, result);
}

// Column -1 means the focus column. The search starts at startRow, or at 0 when that is out of
// range, and wraps once around all rows: with 5 rows and start 3 it checks rows 3, 4, 0, 1 and 2.
// The result is the first matching row, or -1 for no match, no rows or an empty string. TRUE is
// returned in every case, so the parent is not asked.
BOOL CListMakeSure::FindText(const CString& wanted, int startRow, LRESULT* result) {
    const int column = m_nFindColumn == -1 ? m_nFocusColumn : m_nFindColumn;
    *result = -1;
    const int rows = GetItemCount();
    if (rows <= 0 || wanted.IsEmpty()) return TRUE;
    const int n = wanted.GetLength();
    int start = startRow;
    if (start < 0 || start >= rows) start = 0;
    int row = start;
    do {
        const CListMakeSureCell* cell = RequestCell(row, column);
        // A match is a case-insensitive prefix in the system locale. Only the first n characters
        // are compared, so "ab" finds a cell reading "ABC", and a cell shorter than the string is
        // skipped.
        if (cell->text.GetLength() >= n &&
            ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, cell->text, n, wanted, n) == CSTR_EQUAL) {
            *result = row;
            return TRUE;
        }
        row = (row + 1) % rows;
    } while (row != start);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Mouse

void CListMakeSure::PressIfOnARow(CPoint point) {
    // The press reaches the list's default handling, with its selection and focus changes, only
    // when it lands on a row whose column-0 text is not empty and above the last row's bottom.
    // Otherwise the press is dropped and the selection stays as it was.
    LVHITTESTINFO hit{};
    hit.pt = point;
    SubItemHitTest(&hit);
    if (hit.iItem < 0 || hit.iItem >= GetItemCount()) return;
    if (GetItemText(hit.iItem, 0).IsEmpty()) return;
    CRect last;
    if (GetItemRect(GetItemCount() - 1, &last, LVIR_BOUNDS) && point.y > last.bottom) return;
    Default();
}

void CListMakeSure::OnLButtonDown(UINT, CPoint point) { PressIfOnARow(point); }
void CListMakeSure::OnLButtonDblClk(UINT, CPoint point) { PressIfOnARow(point); }
void CListMakeSure::OnRButtonDown(UINT, CPoint point) { PressIfOnARow(point); }
void CListMakeSure::OnRButtonDblClk(UINT, CPoint point) { PressIfOnARow(point); }

void CListMakeSure::OnMouseMove(UINT, CPoint) {
    // Swallowed: no hot-tracking selection.
}

// Succeeds only for an existing row and a non-negative column.
bool CListMakeSure::HitTestCell(CPoint point, int& row, int& column) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    SubItemHitTest(&hit);
    row = hit.iItem;
    column = hit.iSubItem;
    return row >= 0 && row < GetItemCount() && column >= 0;
}

// The click point is taken from the message position. The signed casts keep negative screen
// coordinates on monitors left of or above the primary one. The focus column moves before the
// parent is told, so GetFocusColumn already gives the new column if the move was allowed; both
// flags of the hit record are 0 here.
BOOL CListMakeSure::OnClick(NMHDR* /*header*/, LRESULT* /*result*/) {
    const DWORD pos = ::GetMessagePos();
    CPoint point(static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos)));
    ScreenToClient(&point);
    int row = -1;
    int column = -1;
    if (HitTestCell(point, row, column)) {
        MoveFocusColumn(column);
        ListMakeSureHit hit{row, column, 0, 0};
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessageA(parent, WM_LISTMAKESURE_CELLCLICK, reinterpret_cast<WPARAM>(m_hWnd),
                           reinterpret_cast<LPARAM>(&hit));
    }
    return FALSE;  // the parent sees the click too
}

BOOL CListMakeSure::OnDblClick(NMHDR* /*header*/, LRESULT* /*result*/) { return FALSE; }

// ---------------------------------------------------------------------------
// Focus cell

void CListMakeSure::MoveFocusColumn(int column) {
    // Does nothing when focus cells are off or the column is outside the header. The parent can
    // refuse the move by clearing allow, or redirect it by changing requested. For example, with
    // focus on column 1 and a click on column 3, a parent that sets requested to 2 moves the focus
    // to column 2.
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    if (!m_bFocusCell || column < 0 || column >= columns) return;
    ListMakeSureFocusMove move{m_nFocusColumn, column, 1};
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessageA(parent, WM_LISTMAKESURE_FOCUSCOLUMN, reinterpret_cast<WPARAM>(m_hWnd),
                       reinterpret_cast<LPARAM>(&move));
    if (move.allow) SetFocusColumn(move.requested);
}

// Scrolls the column into view, then invalidates the old and new focus cells of every selected row
// on screen. The field is still set to column at the end when no selected row is visible.
void CListMakeSure::SetFocusColumn(int column) {
    EnsureColumnVisible(column);
    int first = GetTopIndex();
    int last = first + GetCountPerPage();
    ClipToVisibleRows(first, last);
    const int old = m_nFocusColumn;
    for (int row = first; row <= last; ++row) {
        if (!(GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) continue;
        m_nFocusColumn = -1;
        InvalidateCells(row, row, old, 0, TRUE);
        m_nFocusColumn = column;
        InvalidateCells(row, row, column, 0, TRUE);
    }
    m_nFocusColumn = column;
}

// Finds the column's left edge by summing the widths of the columns shown before it, in display
// order, or in index order if the order array cannot be read. It then adds row 0's left edge,
// which goes negative as the list scrolls. Example: widths 100 and 80 before it, a 30-pixel scroll
// and a 90-pixel column give left = 150. In a 200-pixel client the column would end at 240, so the
// list scrolls 150 pixels and the column starts at the client's left edge.
void CListMakeSure::EnsureColumnVisible(int column) {
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    if (column < 0 || column >= columns) return;
    std::vector<int> order(static_cast<size_t>(columns));
    if (!GetColumnOrderArray(order.data(), columns))
        for (int i = 0; i < columns; ++i) order[static_cast<size_t>(i)] = i;
    int x = 0;
    for (int i = 0; i < columns && order[static_cast<size_t>(i)] != column; ++i)
        x += GetColumnWidth(order[static_cast<size_t>(i)]);
    const int width = GetColumnWidth(column);
    CRect row0;
    const int left = x + (GetItemRect(0, &row0, LVIR_BOUNDS) ? row0.left : 0);
    CRect client;
    GetClientRect(&client);
    if (left >= 0 && left + width <= client.right) return;
    Scroll(CSize(left, 0));
    Invalidate(FALSE);
    UpdateWindow();
}

// Clamps both rows to the rows on screen: from the top index to one page below it, capped at the
// last row. The max call keeps std::clamp's upper bound from falling below its lower bound. With
// no rows, bottom is -1 and both rows become the top index.
void CListMakeSure::ClipToVisibleRows(int& firstRow, int& lastRow) {
    const int top = GetTopIndex();
    const int bottom = std::min(GetItemCount() - 1, top + GetCountPerPage());
    firstRow = std::clamp(firstRow, top, std::max(top, bottom));
    lastRow = std::clamp(lastRow, top, std::max(top, bottom));
}

// Nothing is invalidated for an empty list, for a range wholly above or below the screen, or for
// modes 1 and 2. Otherwise the range is clipped and the union of its first and last cells is
// invalidated, which covers the cells between them in the same column.
void CListMakeSure::InvalidateCells(int firstRow, int lastRow, int column, int mode, BOOL erase) {
    const int rows = GetItemCount();
    if (rows == 0) return;
    const int top = GetTopIndex();
    const int bottom = std::min(rows - 1, top + GetCountPerPage());
    if ((firstRow < top && lastRow < top) || (firstRow > bottom && lastRow > bottom)) return;
    ClipToVisibleRows(firstRow, lastRow);
    if (mode == 1 || mode == 2) return;  // no image or check-box parts
    CRect a;
    CRect b;
    const bool haveA = mode == 3 ? GetCellTextRect(firstRow, column, a) : GetCellRect(firstRow, column, LVIR_BOUNDS, a);
    const bool haveB = mode == 3 ? GetCellTextRect(lastRow, column, b) : GetCellRect(lastRow, column, LVIR_BOUNDS, b);
    if (!haveA || !haveB) return;
    CRect both;
    both.UnionRect(&a, &b);
    InvalidateRect(&both, erase);
}

// ---------------------------------------------------------------------------
// Header notifications

BOOL CListMakeSure::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Notifications with control ID 0 are taken as the header's. For a right click, the item under
    // the cursor is found by asking for item rectangles until the header refuses; -1 means no item
    // holds the cursor. Any item change, such as a width drag, invalidates the whole list. The
    // base class then gets every notification.
    NMHDR* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->idFrom == 0) {
        if (hdr->code == NM_RCLICK) {
            ListMakeSureHeaderClick click{-1, {0, 0}};
            ::GetCursorPos(&click.cursor);
            POINT inHeader = click.cursor;
            ::ScreenToClient(hdr->hwndFrom, &inHeader);
            RECT item;
            for (int i = 0; ::SendMessageA(hdr->hwndFrom, HDM_GETITEMRECT, static_cast<WPARAM>(i),
                                           reinterpret_cast<LPARAM>(&item));
                 ++i) {
                if (::PtInRect(&item, inHeader)) {
                    click.column = i;
                    break;
                }
            }
            if (HWND parent = ::GetParent(m_hWnd))
                ::SendMessageA(parent, WM_LISTMAKESURE_HEADERRCLICK, reinterpret_cast<WPARAM>(m_hWnd),
                               reinterpret_cast<LPARAM>(&click));
        } else if (hdr->code == HDN_ITEMCHANGINGA || hdr->code == HDN_ITEMCHANGINGW) {
            Invalidate();
        }
    }
    return CListCtrl::OnNotify(wParam, lParam, result);
}
