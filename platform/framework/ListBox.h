// CListBox: a list box. An owner-drawn list box paints and measures its items
// in DrawItem/MeasureItem (reached through its parent by reflection).
#pragma once
#include "platform/framework/Wnd.h"

// Apart from Create and the members in ListBox.cpp, each member sends one LB_ message to m_hWnd
// and casts the answer, so LB_ERR (-1) comes back as a plain int.
class CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)

public:
    // Makes a child of the system "LISTBOX" class; the style bits decide sorting, single or
    // multiple selection, and owner drawing.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("LISTBOX", nullptr, style, rect, parent, id);
    }
    int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0)); }
    // Returns LB_ERR when nothing is selected; it is meant for single-selection boxes.
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return static_cast<int>(::SendMessageA(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0)); }
    int GetSel(int index) const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETSEL, static_cast<WPARAM>(index), 0)); }
    // LB_SETSEL takes the flag in wParam and the index in lParam, the reverse of most list box
    // messages. An index of -1 applies the flag to every item of a multiple-selection box.
    int SetSel(int index, BOOL select = TRUE) { return static_cast<int>(::SendMessageA(m_hWnd, LB_SETSEL, select, index)); }
    int GetSelCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETSELCOUNT, 0, 0)); }
    // Writes up to `maxItems` selected indexes into `items` and returns how many it wrote.
    int GetSelItems(int maxItems, LPINT items) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_GETSELITEMS, static_cast<WPARAM>(maxItems), reinterpret_cast<LPARAM>(items)));
    }
    // In a box with LBS_SORT the string goes to its sorted place; the return is its index, or a
    // negative error code.
    int AddString(LPCSTR text) { return static_cast<int>(::SendMessageA(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, LPCSTR text) {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return static_cast<int>(::SendMessageA(m_hWnd, LB_DELETESTRING, index, 0)); }
    void ResetContent() { ::SendMessageA(m_hWnd, LB_RESETCONTENT, 0, 0); }
    // `buffer` needs room for GetTextLen(index) characters plus the terminating zero.
    int GetText(int index, LPSTR buffer) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
    }
    void GetText(int index, CString& text) const;
    int GetTextLen(int index) const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0)); }
    // Matches items that begin with `text`, ignoring case. The search starts after `startAfter`
    // and wraps around; -1 searches from the top.
    int FindString(int startAfter, LPCSTR text) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_FINDSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    // Like FindString, but the whole item must match `text`, still ignoring case.
    int FindStringExact(int startAfter, LPCSTR text) const {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    // Selects and scrolls to the first item that FindString would find; it is for single-selection
    // boxes.
    int SelectString(int startAfter, LPCSTR text) {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_SELECTSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    // The pointer is kept as the item's data word; the list box never frees it, so the caller
    // keeps ownership.
    void* GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }
    int SetItemDataPtr(int index, void* data) { return SetItemData(index, reinterpret_cast<DWORD_PTR>(data)); }
    int GetItemRect(int index, LPRECT rect) const {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // A per-item height matters only with LBS_OWNERDRAWVARIABLE; otherwise one height serves every
    // item.
    int SetItemHeight(int index, UINT height) {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_SETITEMHEIGHT, static_cast<WPARAM>(index), height));
    }
    int GetItemHeight(int index) const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETITEMHEIGHT, static_cast<WPARAM>(index), 0)); }
    int GetTopIndex() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETTOPINDEX, 0, 0)); }
    int SetTopIndex(int index) { return static_cast<int>(::SendMessageA(m_hWnd, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0)); }
    // The item under a client point; `outside` is set when the point is below the last item.
    UINT ItemFromPoint(CPoint pt, BOOL& outside) const;

    // These hooks do nothing by default (CompareItem returns 0). They run when OnChildNotify
    // reflects the parent's owner-draw messages to this box.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
    virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
    virtual void DeleteItem(LPDELETEITEMSTRUCT dis);
    // Tries owner-draw reflection first and falls back to CWnd for every other message.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
