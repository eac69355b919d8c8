/*
 * Builds CTime values from a SYSTEMTIME, from separate date and time parts, or from the local
 * clock, and renders them through a small strftime-like pattern. Milliseconds are always zero in a
 * stored value. Comparisons go through Ticks, which packs the fields into one ordered number.
 */
#include "platform/framework/Time.h"


CTime::CTime(const SYSTEMTIME& st) : m_st(st) {
    // Zeroed so that a time read from the clock holds only whole seconds.
    m_st.wMilliseconds = 0;
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
    m_st.wYear = static_cast<WORD>(year);
    m_st.wMonth = static_cast<WORD>(month);
    m_st.wDay = static_cast<WORD>(day);
    m_st.wHour = static_cast<WORD>(hour);
    m_st.wMinute = static_cast<WORD>(minute);
    m_st.wSecond = static_cast<WORD>(second);
    // The day of the week follows from the date.
    FILETIME ft;
    // A round trip through FILETIME lets the system work out wDayOfWeek; if either call fails, for
    // example for a date it rejects, the weekday stays 0 from m_st's zero initializer.
    if (::SystemTimeToFileTime(&m_st, &ft)) {
        SYSTEMTIME check;
        if (::FileTimeToSystemTime(&ft, &check)) m_st.wDayOfWeek = check.wDayOfWeek;
    }
}

CTime CTime::GetCurrentTime() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return CTime(st);
}

uint64_t CTime::Ticks() const {
    // Mixed-radix packing with room for months up to 12 and days up to 31, so the order of
    // in-range values follows the calendar; one second adds 1 and one minute adds 60. The weekday
    // and milliseconds take no part.
    return ((((static_cast<uint64_t>(m_st.wYear) * 13 + m_st.wMonth) * 32 + m_st.wDay) * 24 + m_st.wHour) * 60 +
            m_st.wMinute) * 60 + m_st.wSecond;
}

CString CTime::Format(LPCSTR format) const {
    CString out;
    for (const char* p = format; p && *p; ++p) {
        // Ordinary characters and a '%' at the very end of the pattern are copied unchanged.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        CString part;
        switch (*++p) {
        case 'Y': part.Format("%04d", m_st.wYear); break;
        case 'm': part.Format("%02d", m_st.wMonth); break;
        case 'd': part.Format("%02d", m_st.wDay); break;
        case 'H': part.Format("%02d", m_st.wHour); break;
        case 'M': part.Format("%02d", m_st.wMinute); break;
        case 'S': part.Format("%02d", m_st.wSecond); break;
        case '%': part = "%"; break;
        // An unknown directive passes through unchanged, so "%x" stays "%x".
        default: part = CString('%') + *p; break;
        }
        out += part;
    }
    return out;
}
