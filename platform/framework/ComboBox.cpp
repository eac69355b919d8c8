/*
 * Implements the CComboBox members that need more than one message: reading an item's text into a
 * CString, and passing owner-draw messages reflected from the parent to the item callbacks, whose
 * defaults here do nothing.
 */
#include "platform/framework/ComboBox.h"

#include "platform/framework/OwnerDrawReflection.h"

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

void CComboBox::GetLBText(int index, CString& text) const {
    int n = GetLBTextLen(index);
    // A bad index makes CB_GETLBTEXTLEN return CB_ERR, which is negative, so the string is emptied
    // instead of sized.
    if (n < 0) {
        text.Empty();
        return;
    }
    GetLBText(index, text.GetBuffer(n));
    text.ReleaseBuffer();
}

void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CComboBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CComboBox::DeleteItem(LPDELETEITEMSTRUCT) {}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (ReflectOwnerDrawItem(*this, message, lParam, result)) return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}
