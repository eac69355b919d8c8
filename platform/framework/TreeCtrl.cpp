/*
 * Fills TVITEMA and TVINSERTSTRUCTA records for the tree-view control and sends them through the
 * inline GetItem, SetItem and InsertItem wrappers of the header. The short insert and set helpers
 * all lead to the full-argument forms. In these, the mask chooses which fields the control reads,
 * so the arguments outside the mask are passed as zero or null. Getters start from a zeroed record
 * and read back only the fields named in the mask. Image lists go to the control as HIMAGELIST
 * handles and come back wrapped through CImageList::FromHandle.
 */
#include "platform/framework/TreeCtrl.h"

#include "platform/framework/ImageList.h"

#include <vector>

IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM lParam, HTREEITEM parent, HTREEITEM insertAfter) {
    // Zero-initialized, so fields outside the mask hold zero or null.
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = insertAfter;
    insert.item.mask = mask;
    insert.item.pszText = const_cast<LPSTR>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.state = state;
    insert.item.stateMask = stateMask;
    insert.item.lParam = lParam;
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, HTREEITEM parent, HTREEITEM insertAfter) {
    // Only TVIF_TEXT is set, so the control ignores the zero image, state and lParam arguments.
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, insertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM insertAfter) {
    // Image and selected image are read, but state and lParam are not.
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent,
                      insertAfter);
}

BOOL CTreeCtrl::SetItem(HTREEITEM item, UINT mask, LPCSTR text, int image, int selectedImage, UINT state,
                        UINT stateMask, LPARAM lParam) {
    TVITEMA tv{};
    tv.hItem = item;
    tv.mask = mask;
    tv.pszText = const_cast<LPSTR>(text);
    tv.iImage = image;
    tv.iSelectedImage = selectedImage;
    tv.state = state;
    tv.stateMask = stateMask;
    tv.lParam = lParam;
    return SetItem(&tv);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
    std::vector<char> buf(1024);
    TVITEMA tv{};
    tv.hItem = item;
    tv.mask = TVIF_TEXT;
    tv.pszText = buf.data();
    tv.cchTextMax = static_cast<int>(buf.size());
    // If the control does not answer, the result is an empty text.
    if (!GetItem(&tv)) return CString();
    // The control may hand back its own buffer instead of filling ours.
    return CString(tv.pszText ? tv.pszText : "");
}

// Only TVIF_TEXT is set, so the zero image, state and lParam arguments go unread.
BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCSTR text) { return SetItem(item, TVIF_TEXT, text, 0, 0, 0, 0, 0); }

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    TVITEMA tv{};
    tv.hItem = item;
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    BOOL ok = GetItem(&tv);
    // image and selectedImage are written only on success; on failure the caller's values stay as
    // they were.
    if (ok) {
        image = tv.iImage;
        selectedImage = tv.iSelectedImage;
    }
    return ok;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    return SetItem(item, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, image, selectedImage, 0, 0, 0);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    // mask chooses which state bits change; for example, state and mask both TVIS_BOLD set bold
    // and leave the selection and expansion bits as they are.
    return SetItem(item, TVIF_STATE, nullptr, 0, 0, state, mask, 0);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEMA tv{};
    tv.hItem = item;
    tv.mask = TVIF_PARAM;
    // tv starts zeroed, so 0 comes back when the control does not fill lParam.
    GetItem(&tv);
    return static_cast<DWORD_PTR>(tv.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    return SetItem(item, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(data));
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    TVITEMA tv{};
    tv.hItem = item;
    tv.mask = TVIF_CHILDREN;
    GetItem(&tv);
    // cChildren also starts at zero, so an item the control does not report on counts as having no
    // children.
    return tv.cChildren != 0;
}

HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* flags) const {
    TVHITTESTINFO info{};
    info.pt = pt;
    HTREEITEM item = HitTest(&info);
    // flags receives the TVHT_* codes telling where the point fell, even when no item was hit.
    if (flags) *flags = info.flags;
    return item;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int kind) {
    // Returns the list that was set before, or null if there was none.
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(::SendMessageA(
        m_hWnd, TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
}

CImageList* CTreeCtrl::GetImageList(UINT kind) const {
    // kind picks the normal or the state image list.
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(::SendMessageA(m_hWnd, TVM_GETIMAGELIST, kind, 0)));
}
