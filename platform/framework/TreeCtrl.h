// CTreeCtrl: a tree-view control ("SysTreeView32").
#pragma once
#include "platform/framework/Wnd.h"

// Only pointers to CImageList pass through this header.
class CImageList;

// A thin wrapper: each member sends a tree-view message to m_hWnd, so the control must already
// exist. HTREEITEM values are handles issued by the control, and a handle is not valid once its
// item is deleted.
class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        // The ANSI tree-view class matches the ANSI TVM_*A messages this wrapper sends.
        return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
    }

    // ---- items ----
    HTREEITEM InsertItem(LPTVINSERTSTRUCTA insert) {
        // Returns null when the control refuses the insert. hInsertAfter may be a sibling item or
        // TVI_FIRST, TVI_LAST or TVI_SORT.
        return reinterpret_cast<HTREEITEM>(::SendMessageA(m_hWnd, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert)));
    }
    // mask picks which of text, image, selectedImage, state and lParam the control reads; the rest
    // may be zero.
    HTREEITEM InsertItem(UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask, LPARAM lParam,
                         HTREEITEM parent, HTREEITEM insertAfter);
    // With the defaults, the item goes in at the top level after the root's last item.
    HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM insertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM insertAfter = TVI_LAST);
    BOOL DeleteItem(HTREEITEM item) {
        // Deleting an item also deletes all of its descendants.
        return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL DeleteAllItems() {
        // Passing TVI_ROOT as the item deletes every item in the tree.
        return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    }
    BOOL GetItem(TVITEMA* item) const { return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(TVITEMA* item) { return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(HTREEITEM item, UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                 LPARAM lParam);
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCSTR text);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    // Only the state bits named in mask are returned; the other bits read as 0.
    UINT GetItemState(HTREEITEM item, UINT mask) const {
        return static_cast<UINT>(::SendMessageA(m_hWnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
    }
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    BOOL ItemHasChildren(HTREEITEM item) const;
    // The state image index sits in the bits from 12 upward; the checked image has index 2 and the
    // unchecked one index 1, so an unchecked item gives FALSE and a checked one TRUE.
    BOOL GetCheck(HTREEITEM item) const { return ((GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) - 1) != 0; }
    BOOL SetCheck(HTREEITEM item, BOOL check = TRUE) {
        // Only the state image bits change; selection, expansion and other state bits are left
        // alone.
        return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK);
    }
    // Counts all items in the tree, whether their parents are expanded or collapsed.
    UINT GetCount() const { return static_cast<UINT>(::SendMessageA(m_hWnd, TVM_GETCOUNT, 0, 0)); }
    // The number of items that fit fully in the client area, not how many items exist.
    UINT GetVisibleCount() const { return static_cast<UINT>(::SendMessageA(m_hWnd, TVM_GETVISIBLECOUNT, 0, 0)); }

    // ---- navigation ----
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
        // code picks the relation (a TVGN_* value); the result is null when no such item exists,
        // for example GetChildItem on a leaf.
        return reinterpret_cast<HTREEITEM>(::SendMessageA(m_hWnd, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    // These relations do not start from an item, so null is passed for it.
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    BOOL Select(HTREEITEM item, UINT code) {
        // code picks the action: TVGN_CARET moves the selection, TVGN_DROPHILITE draws the
        // drop-target highlight, and TVGN_FIRSTVISIBLE scrolls the item to the top.
        return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    BOOL SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
    BOOL SelectSetFirstVisible(HTREEITEM item) { return Select(item, TVGN_FIRSTVISIBLE); }
    BOOL Expand(HTREEITEM item, UINT code) {
        // code is TVE_EXPAND, TVE_COLLAPSE or TVE_TOGGLE.
        return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    BOOL EnsureVisible(HTREEITEM item) {
        // Expands the item's parents and scrolls as needed to bring the item into view.
        return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SortChildren(HTREEITEM item) {
        // wParam 0 sorts only the item's direct children by label text, not the levels below them.
        return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item)));
    }

    // ---- geometry and hit testing ----
    HTREEITEM HitTest(CPoint pt, UINT* flags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const {
        // info->pt must be in client coordinates. info->flags is filled with where the point fell,
        // and the result is null when the point is on no item.
        return reinterpret_cast<HTREEITEM>(::SendMessageA(m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;

    // ---- look ----
    CImageList* SetImageList(CImageList* list, int kind);
    CImageList* GetImageList(UINT kind) const;
    // The indent is the offset, in pixels, of child items from their parent.
    UINT GetIndent() const { return static_cast<UINT>(::SendMessageA(m_hWnd, TVM_GETINDENT, 0, 0)); }
    void SetIndent(UINT indent) { ::SendMessageA(m_hWnd, TVM_SETINDENT, indent, 0); }
    // Returns the previous height; a height of -1 returns the control to its default height.
    SHORT SetItemHeight(SHORT height) { return static_cast<SHORT>(::SendMessageA(m_hWnd, TVM_SETITEMHEIGHT, static_cast<WPARAM>(height), 0)); }
    SHORT GetItemHeight() const { return static_cast<SHORT>(::SendMessageA(m_hWnd, TVM_GETITEMHEIGHT, 0, 0)); }
    COLORREF SetBkColor(COLORREF color) {
        // Returns the previous colour; (COLORREF)-1 returns the control to the system colour.
        return static_cast<COLORREF>(::SendMessageA(m_hWnd, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(color)));
    }
    COLORREF SetTextColor(COLORREF color) {
        return static_cast<COLORREF>(::SendMessageA(m_hWnd, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color)));
    }
};
