/*
 * Holds the list box members that are not inline: reading an item's text into a CString, unpacking
 * the item-under-a-point answer, empty owner-draw hooks, and the reflection path that hands the
 * parent's owner-draw messages to those hooks.
 */
#include "platform/framework/ListBox.h"

#include "platform/framework/OwnerDrawReflection.h"

IMPLEMENT_DYNAMIC(CListBox, CWnd)

void CListBox::GetText(int index, CString& text) const {
    // GetTextLen returns LB_ERR (-1) for a bad index, and that case empties `text` without
    // reading.
    int n = GetTextLen(index);
    if (n < 0) {
        text.Empty();
        return;
    }
    GetText(index, text.GetBuffer(n));
    text.ReleaseBuffer();
}

UINT CListBox::ItemFromPoint(CPoint pt, BOOL& outside) const {
    // The index comes in the low word and the outside flag in the high word, so 0x00010003 means
    // item 3, outside. MAKELPARAM keeps only 16 bits of each coordinate.
    DWORD r = static_cast<DWORD>(::SendMessageA(m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
    outside = HIWORD(r);
    return LOWORD(r);
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CListBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CListBox::DeleteItem(LPDELETEITEMSTRUCT) {}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // When ReflectOwnerDrawItem reports the message handled, its result stands; otherwise CWnd's
    // handling applies.
    if (ReflectOwnerDrawItem(*this, message, lParam, result)) return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}
