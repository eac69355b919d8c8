/*
 * Routes a reflected WM_DRAWITEM to the button's DrawItem and passes every other child
 * notification on to CWnd.
 */
#include "platform/framework/Button.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    // TRUE tells the parent the item was drawn.
    if (result) *result = TRUE;
    return TRUE;
}
