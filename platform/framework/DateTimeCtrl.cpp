/*
 * Converts between the picker's SYSTEMTIME messages and CTime; GetTime changes time only when the
 * control reports a valid date.
 */
#include "platform/framework/DateTimeCtrl.h"

IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)

DWORD CDateTimeCtrl::GetTime(CTime& time) const {
    SYSTEMTIME st{};
    DWORD result = GetTime(&st);
    if (result == GDT_VALID) time = CTime(st);
    return result;
}

BOOL CDateTimeCtrl::SetTime(const CTime& time) {
    SYSTEMTIME st{};
    time.GetAsSystemTime(st);
    return SetTime(&st);
}
