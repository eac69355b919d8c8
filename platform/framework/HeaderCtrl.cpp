/*
 * Sets a header's image list and receives WM_DRAWITEM, which the parent reflects back to the
 * control, passing it to DrawItem and marking it handled. Every other reflected message goes on to
 * CWnd.
 */
#include "platform/framework/HeaderCtrl.h"

#include "platform/framework/ImageList.h"

IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)

CImageList* CHeaderCtrl::SetImageList(CImageList* list) {
    // The previous list comes back through CImageList::FromHandle: this gives the owning object if
    // one exists, otherwise a lasting temporary wrapper, or null when there was none.
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        ::SendMessageA(m_hWnd, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
}

void CHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    // The result is written only when the caller supplied room for it.
    if (result) *result = TRUE;
    return TRUE;
}
