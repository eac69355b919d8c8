// CDateTimeCtrl: a date and time picker ("SysDateTimePick32").
#pragma once
#include "platform/framework/Time.h"
#include "platform/framework/Wnd.h"

// Each inline member sends one DTM_ message to m_hWnd and casts the result.
class CDateTimeCtrl : public CWnd {
    DECLARE_DYNAMIC(CDateTimeCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(DATETIMEPICK_CLASSA, nullptr, style, rect, parent, id);
    }
    // GDT_VALID when a date is shown, GDT_NONE when the check box is off.
    DWORD GetTime(LPSYSTEMTIME time) const {
        return static_cast<DWORD>(::SendMessageA(m_hWnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
    }
    DWORD GetTime(CTime& time) const;
    // A null time sends GDT_NONE, which clears the check box of a picker with DTS_SHOWNONE;
    // otherwise the date is set.
    BOOL SetTime(const SYSTEMTIME* time) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time)));
    }
    BOOL SetTime(const CTime& time);
    BOOL SetFormat(LPCSTR format) { return static_cast<BOOL>(::SendMessageA(m_hWnd, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(format))); }
    // minMax points to two SYSTEMTIMEs, minimum then maximum; the result holds GDTR_MIN and
    // GDTR_MAX bits for the limits that are set.
    DWORD GetRange(LPSYSTEMTIME minMax) const {
        return static_cast<DWORD>(::SendMessageA(m_hWnd, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(minMax)));
    }
    BOOL SetRange(DWORD flags, const SYSTEMTIME* minMax) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(minMax)));
    }
    // which is an MCSC_ index naming a part of the drop-down calendar; the previous colour is
    // returned.
    COLORREF SetMonthCalColor(int which, COLORREF color) {
        return static_cast<COLORREF>(::SendMessageA(m_hWnd, DTM_SETMCCOLOR, static_cast<WPARAM>(which), static_cast<LPARAM>(color)));
    }
};
