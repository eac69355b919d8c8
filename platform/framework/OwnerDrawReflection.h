// Owner-drawn list and combo boxes answer the item messages their parent
// reflects back to them in the same way.
#pragma once
#include <windows.h>

// Hands a reflected WM_DRAWITEM, WM_MEASUREITEM, WM_COMPAREITEM or
// WM_DELETEITEM to the control's own handler; false for any other message.
template <class Control>
bool ReflectOwnerDrawItem(Control& control, UINT message, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_DRAWITEM:
        control.DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        break;
    case WM_MEASUREITEM:
        control.MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        break;
    case WM_COMPAREITEM:
        if (result) *result = control.CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
        return true;
    case WM_DELETEITEM:
        control.DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam));
        break;
    default:
        return false;
    }
    if (result) *result = TRUE;
    return true;
}
