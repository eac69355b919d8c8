// CHeaderCtrl: a header control (the column heads of a list view). Items with
// the HDF_OWNERDRAW format paint in DrawItem.
#pragma once
#include "platform/framework/Wnd.h"

// Only pointers are used here, so a forward declaration is enough.
class CImageList;

// Apart from Create and SetImageList, each inline member sends one HDM_ message to m_hWnd and
// casts the answer.
class CHeaderCtrl : public CWnd {
    DECLARE_DYNAMIC(CHeaderCtrl)

public:
    // WC_HEADERA is the common-controls header class, so common controls must be initialised
    // before this call.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_HEADERA, nullptr, style, rect, parent, id);
    }
    int GetItemCount() const { return static_cast<int>(::SendMessageA(m_hWnd, HDM_GETITEMCOUNT, 0, 0)); }
    // The control fills only the fields named in item->mask, so set the mask before calling.
    BOOL GetItem(int index, HDITEMA* item) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, HDITEMA* item) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    // Returns the index the new item received, or -1 on failure.
    int InsertItem(int index, HDITEMA* item) {
        return static_cast<int>(::SendMessageA(m_hWnd, HDM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_DELETEITEM, static_cast<WPARAM>(index), 0)); }
    BOOL GetItemRect(int index, LPRECT rect) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    BOOL Layout(HDLAYOUT* layout) { return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(layout))); }
    // Fills the flags and item fields of `info` from its point and also returns the item index, or
    // -1 when no item is under the point.
    int HitTest(HDHITTESTINFO* info) {
        return static_cast<int>(::SendMessageA(m_hWnd, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // After the user drags columns, an item's display order and its index differ; this maps a
    // display position to an index.
    int OrderToIndex(int order) const { return static_cast<int>(::SendMessageA(m_hWnd, HDM_ORDERTOINDEX, static_cast<WPARAM>(order), 0)); }
    // `count` should equal GetItemCount(), and `order` must have room for that many ints.
    BOOL GetOrderArray(LPINT order, int count) const {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, HDM_GETORDERARRAY, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(order)));
    }
    CImageList* SetImageList(CImageList* list);

    // The default body is empty, so owner-drawn items paint nothing unless a subclass overrides
    // this.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
