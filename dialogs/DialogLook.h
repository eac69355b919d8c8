// What the two-tone dialogs and the progress dialog share: the colours of their
// light upper part, their grey lower part and the rule between the two, and
// reading a control's text.
#pragma once
#include <string>

#include "platform/framework/Afx.h"

constexpr COLORREF kDialogUpper = 0xF8F8F8;
constexpr COLORREF kDialogLower = 0xDCDCDC;
constexpr COLORREF kDialogLine = 0xB3B3B3;

inline std::string TextOf(const CWnd& wnd) {
    CString text;
    wnd.GetWindowText(text);
    return std::string(text.GetString());
}
