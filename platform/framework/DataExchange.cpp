/*
 * Implements dialog data exchange: each DDX_ function finds a child control of the dialog by ID,
 * records it as the last control, and either writes the member's value into the control or, when
 * m_bSaveAndValidate is set, reads and checks it back. A missing control or a bad value calls
 * Fail, which when reading focuses and selects the last control and throws CDataExchange::Failure
 * for the caller of DoDataExchange to catch. Numbers are read as decimal and checked against the
 * range of the member's type.
 */
#include "platform/framework/DataExchange.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/framework/Wnd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    m_hWndLastControl = control;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) { return PrepareCtrl(id); }

void CDataExchange::Fail() {
    // Only when reading back: EM_SETSEL 0, -1 selects all of the text so the user can type over
    // it.
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw Failure{};
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // A member already bound keeps its window, so later exchanges leave it alone.
    if (control.m_hWnd) return;  // already bound
    HWND hWnd = dx->PrepareCtrl(id);
    if (!hWnd || !control.SubclassWindow(hWnd)) dx->Fail();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) dx->Fail();
    if (dx->m_bSaveAndValidate) {
        value = CWnd::GetWindowTextOf(control);
    } else {
        ::SetWindowTextA(control, value);
    }
}

namespace {

// Reads a whole number from the control; a text that is not one fails the exchange.
long long ReadNumber(CDataExchange* dx, HWND control, bool allowSigned, long long minValue, long long maxValue) {
    char text[64] = {};
    ::GetWindowTextA(control, text, sizeof(text));
    char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    // strtoll sets ERANGE on overflow but leaves errno alone on success, so it is cleared first.
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // Only a number with optional surrounding blanks passes: "12 " is accepted, "" fails because
    // end equals p, "12a" fails on the trailing letter, and "-3" fails for an unsigned target even
    // though it parses.
    bool ok = end != p && end && *end == '\0' && errno == 0 && v >= minValue && v <= maxValue &&
              (allowSigned || *p != '-');
    if (!ok) {
        AfxMessageBox(allowSigned ? "请输入一个整数." : "请输入一个正整数.", MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
    return v;
}

template <class T>
void ExchangeNumber(CDataExchange* dx, int id, T& value, bool allowSigned, long long minValue, long long maxValue) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) dx->Fail();
    if (dx->m_bSaveAndValidate) {
        // The value has passed the range check before the cast, so the cast keeps it unchanged.
        value = static_cast<T>(ReadNumber(dx, control, allowSigned, minValue, maxValue));
    } else {
        char text[32];
        if (allowSigned) {
            ::wsprintfA(text, "%ld", static_cast<long>(value));
        } else {
            ::wsprintfA(text, "%lu", static_cast<unsigned long>(value));
        }
        ::SetWindowTextA(control, text);
    }
}

} // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) { ExchangeNumber(dx, id, value, true, INT_MIN, INT_MAX); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { ExchangeNumber(dx, id, value, false, 0, UINT_MAX); }
void DDX_Text(CDataExchange* dx, int id, long& value) { ExchangeNumber(dx, id, value, true, LONG_MIN, LONG_MAX); }
void DDX_Text(CDataExchange* dx, int id, DWORD& value) { ExchangeNumber(dx, id, value, false, 0, 0xFFFFFFFFu); }

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) dx->Fail();
    if (dx->m_bSaveAndValidate) {
        value = static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
    } else {
        // Anything outside 0, 1 and 2 (2 being the indeterminate state) is reset to 0 before it is
        // written.
        if (value < 0 || value > 2) value = 0;
        ::SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    // The group starts at control `id` and runs to the next control with WS_GROUP.
    HWND control = dx->PrepareCtrl(id);
    if (!control) dx->Fail();
    // Stays -1 when no radio button in the group is checked.
    if (dx->m_bSaveAndValidate) value = -1;
    int index = 0;
    do {
        // Only radio buttons advance the index; for three buttons with the second checked, value
        // becomes 1.
        if (::SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (dx->m_bSaveAndValidate) {
                if (::SendMessageA(control, BM_GETCHECK, 0, 0) != 0) value = index;
            } else {
                ::SendMessageA(control, BM_SETCHECK, index == value, 0);
            }
            ++index;
        }
        // The walk stops at the last sibling or at the next control with WS_GROUP, which starts
        // another group.
        control = ::GetWindow(control, GW_HWNDNEXT);
    } while (control && !(::GetWindowLongA(control, GWL_STYLE) & WS_GROUP));
}
