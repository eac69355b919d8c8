// CComboBox: a combo box. An owner-drawn combo box paints and measures its
// items in DrawItem/MeasureItem (reached through its parent by reflection).
#pragma once
#include "platform/framework/Wnd.h"

// Wraps a window of the system combo box class; each inline member sends one CB_ message to m_hWnd
// and casts the LRESULT, so error results such as CB_ERR reach the caller unchanged.
class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        // Creation goes through CWnd::Create with the system class name, so the control's
        // behaviour comes from that class.
        return CWnd::Create("COMBOBOX", nullptr, style, rect, parent, id);
    }
    int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return static_cast<int>(::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0)); }
    int AddString(LPCSTR text) { return static_cast<int>(::SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, LPCSTR text) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return static_cast<int>(::SendMessageA(m_hWnd, CB_DELETESTRING, index, 0)); }
    void ResetContent() { ::SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0); }
    // The control writes without a size limit, so the buffer must hold GetLBTextLen(index)
    // characters plus the terminating null.
    int GetLBText(int index, LPSTR buffer) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
    }
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
    }
    // startAfter is the index just before the first item searched, and -1 searches from the start;
    // FindString matches a case-insensitive prefix, FindStringExact the whole text.
    int FindString(int startAfter, LPCSTR text) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    int FindStringExact(int startAfter, LPCSTR text) const {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    // Selects the first item whose text starts with text and returns its index, or CB_ERR when
    // none matches.
    int SelectString(int startAfter, LPCSTR text) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_SELECTSTRING, static_cast<WPARAM>(startAfter), reinterpret_cast<LPARAM>(text)));
    }
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    // The pointer is kept in the same per-item data slot that GetItemData and SetItemData use, so
    // the two pairs overwrite each other.
    void* GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }
    int SetItemDataPtr(int index, void* data) { return SetItemData(index, reinterpret_cast<DWORD_PTR>(data)); }
    // For a variable-height owner-drawn box index picks the item; -1 addresses the selection
    // field.
    int SetItemHeight(int index, UINT height) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(index), height));
    }
    int GetItemHeight(int index) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(index), 0));
    }
    void ShowDropDown(BOOL show = TRUE) { ::SendMessageA(m_hWnd, CB_SHOWDROPDOWN, show, 0); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(::SendMessageA(m_hWnd, CB_GETDROPPEDSTATE, 0, 0)); }
    void GetDroppedControlRect(LPRECT rect) const {
        ::SendMessageA(m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(rect));
    }
    int SetDroppedWidth(UINT width) { return static_cast<int>(::SendMessageA(m_hWnd, CB_SETDROPPEDWIDTH, width, 0)); }
    // The low word holds the start and the high word the end of the edit selection.
    DWORD GetEditSel() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, CB_GETEDITSEL, 0, 0)); }
    // MAKELONG packs start into the low word and end into the high word, so each is cut to 16
    // bits; a start of -1 removes the selection and an end of -1 selects to the end of the text.
    BOOL SetEditSel(int start, int end) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, CB_SETEDITSEL, 0, MAKELONG(start, end)));
    }
    BOOL LimitText(int maxChars) { return static_cast<BOOL>(::SendMessageA(m_hWnd, CB_LIMITTEXT, static_cast<WPARAM>(maxChars), 0)); }
    int GetTopIndex() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETTOPINDEX, 0, 0)); }

    // The defaults do nothing and CompareItem returns 0, so an owner-drawn box overrides them;
    // they are reached through OnChildNotify.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
    virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
    virtual void DeleteItem(LPDELETEITEMSTRUCT dis);
    // Owner-draw messages reflected from the parent are tried with ReflectOwnerDrawItem first, and
    // anything it does not take falls back to CWnd.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
