// CListCtrl: a list-view control ("SysListView32").
#pragma once
#include "platform/framework/Wnd.h"

class CHeaderCtrl;
class CImageList;

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)

public:
    // Creates the window with the list-view class name and no title. The style picks the view,
    // such as LVS_REPORT.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
    }

    // ---- items ----
    int GetItemCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
    // The caller fills mask, iItem and the masked fields. Returns the new row index, or -1 on
    // failure.
    int InsertItem(const LVITEMA* item) {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    int InsertItem(int index, LPCSTR text);
    int InsertItem(int index, LPCSTR text, int image);
    int InsertItem(UINT mask, int index, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM lParam);
    // Returns FALSE when the index names no row. Rows after the deleted one shift down by one.
    BOOL DeleteItem(int index) { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(index), 0)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }
    // The caller sets mask, iItem and iSubItem. For text it also sets pszText and cchTextMax. Only
    // the masked fields are filled.
    BOOL GetItem(LVITEMA* item) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(const LVITEMA* item) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask, LPARAM lParam);
    BOOL SetItemText(int index, int subItem, LPCSTR text);
    CString GetItemText(int index, int subItem) const;
    int GetItemText(int index, int subItem, LPSTR buffer, int length) const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    // Changes only the state bits selected by item->stateMask. An index of -1 applies the change
    // to every row, so SetItemState(-1, 0, LVIS_SELECTED) clears the selection.
    BOOL SetItemState(int index, LVITEMA* item) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    // mask chooses which state bits come back, and all other bits read as 0.
    UINT GetItemState(int index, UINT mask) const {
        return static_cast<UINT>(::SendMessageA(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
    }
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    // For an owner-data list this sets how many rows exist. For an ordinary list it only reserves
    // room.
    void SetItemCount(int count) { ::SendMessageA(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0); }
    // The state image index sits in bits 12 to 15. Index 2 (checked) gives 2 - 1 = 1, which is
    // TRUE, and index 1 (unchecked) gives 0, which is FALSE.
    BOOL GetCheck(int index) const { return ((GetItemState(index, LVIS_STATEIMAGEMASK) >> 12) - 1) != 0; }
    // INDEXTOSTATEIMAGEMASK(2) is 2 << 12. The LVIS_STATEIMAGEMASK mask keeps the selection and
    // focus bits untouched.
    BOOL SetCheck(int index, BOOL check = TRUE) { return SetItemState(index, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK); }
    // Searches the rows after start, so -1 searches from the first row. Returns the matching index
    // or -1.
    int FindItem(LVFINDINFOA* info, int start = -1) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_FINDITEMA, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(info)));
    }
    // The comparator receives the lParam values (item data) of two rows plus data, not the row
    // indices. Its sign orders the rows.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(compare)));
    }

    // ---- selection and navigation ----
    int GetNextItem(int index, int flags) const {
        // flags (LVNI_SELECTED, LVNI_FOCUSED ...) go in the low word. The search begins after
        // index, and -1 searches from the first row.
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(index), MAKELPARAM(flags, 0)));
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(::SendMessageA(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0)); }
    int GetSelectionMark() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETSELECTIONMARK, 0, 0)); }
    // Returns the previous mark.
    int SetSelectionMark(int index) { return static_cast<int>(::SendMessageA(m_hWnd, LVM_SETSELECTIONMARK, 0, index)); }
    // Iterates the selected rows: POSITION-like cursor (0 = none left).
    UINT_PTR GetFirstSelectedItemPosition() const { return static_cast<UINT_PTR>(GetNextItem(-1, LVNI_SELECTED) + 1); }
    int GetNextSelectedItem(UINT_PTR& pos) const;
    int GetHotItem() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETHOTITEM, 0, 0)); }
    int SetHotItem(int index) { return static_cast<int>(::SendMessageA(m_hWnd, LVM_SETHOTITEM, static_cast<WPARAM>(index), 0)); }
    BOOL EnsureVisible(int index, BOOL partialOk) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
    }
    int GetTopIndex() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETTOPINDEX, 0, 0)); }
    int GetCountPerPage() const { return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0)); }
    // The horizontal amount goes in wParam and the vertical amount in lParam.
    BOOL Scroll(CSize size) { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
    // Only invalidates the rows first to last. They repaint with the next WM_PAINT.
    BOOL RedrawItems(int first, int last) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_REDRAWITEMS, static_cast<WPARAM>(first), last));
    }
    BOOL Update(int index) { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_UPDATE, static_cast<WPARAM>(index), 0)); }
    BOOL GetOrigin(LPPOINT pt) const { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(pt))); }

    // ---- geometry and hit testing ----
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
    BOOL GetSubItemRect(int index, int subItem, int area, CRect& rect) const;
    // info->pt is in client coordinates. The control fills flags and iItem and returns the row
    // index, or -1 when no row is under the point.
    int HitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    int HitTest(CPoint pt, UINT* flags = nullptr) const;
    // Also fills iSubItem with the column under the point.
    int SubItemHitTest(LVHITTESTINFO* info) {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // Width in pixels of text drawn in the control's current font.
    int GetStringWidth(LPCSTR text) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
    }

    // ---- columns ----
    int InsertColumn(int column, const LVCOLUMNA* info) {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(info)));
    }
    int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int column) { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(column), 0)); }
    // The caller sets info->mask, and for text also pszText and cchTextMax.
    BOOL GetColumn(int column, LVCOLUMNA* info) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(info)));
    }
    BOOL SetColumn(int column, const LVCOLUMNA* info) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(info)));
    }
    int GetColumnWidth(int column) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    }
    BOOL SetColumnWidth(int column, int width) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)));
    }
    // count is how many ints order can hold. It must match the number of columns.
    BOOL GetColumnOrderArray(LPINT order, int count) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(order)));
    }
    CHeaderCtrl* GetHeaderCtrl() const;

    // ---- look ----
    CImageList* SetImageList(CImageList* list, int kind);
    CImageList* GetImageList(int kind) const;
    // A zero mask in wParam replaces every extended style with style. The previous styles come
    // back.
    DWORD SetExtendedStyle(DWORD style) {
        return static_cast<DWORD>(::SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(::SendMessageA(m_hWnd, LVM_GETBKCOLOR, 0, 0)); }
    BOOL SetBkColor(COLORREF color) { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(::SendMessageA(m_hWnd, LVM_GETTEXTCOLOR, 0, 0)); }
    BOOL SetTextColor(COLORREF color) { return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color))); }
    COLORREF GetTextBkColor() const { return static_cast<COLORREF>(::SendMessageA(m_hWnd, LVM_GETTEXTBKCOLOR, 0, 0)); }
    BOOL SetTextBkColor(COLORREF color) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(color)));
    }
};
