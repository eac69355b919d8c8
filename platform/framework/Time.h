// CTime: a local date and time to the second (what the date pickers give).
#pragma once
#include "platform/framework/AfxWin32.h"
#include "platform/framework/String.h"

#include <cstdint>

// Wraps a SYSTEMTIME. Fields are stored as given and never range-checked, so a value such as month
// 13 is kept as is and still takes part in comparisons.
class CTime {
public:
    // All fields are zero, so GetDayOfWeek returns 1.
    CTime() = default;
    explicit CTime(const SYSTEMTIME& st);
    CTime(int year, int month, int day, int hour, int minute, int second);

    static CTime GetCurrentTime();

    int GetYear() const { return m_st.wYear; }
    int GetMonth() const { return m_st.wMonth; }
    int GetDay() const { return m_st.wDay; }
    int GetHour() const { return m_st.wHour; }
    int GetMinute() const { return m_st.wMinute; }
    int GetSecond() const { return m_st.wSecond; }
    // 1 = Sunday ... 7 = Saturday.
    int GetDayOfWeek() const { return m_st.wDayOfWeek + 1; }
    // Always returns TRUE and copies out the stored fields, with wMilliseconds always 0.
    BOOL GetAsSystemTime(SYSTEMTIME& st) const {
        st = m_st;
        return TRUE;
    }
    // strftime-like: %Y %m %d %H %M %S and %%.
    CString Format(LPCSTR format) const;

    // Equality and order compare Ticks, so two values that differ only in weekday or milliseconds
    // compare equal.
    bool operator==(const CTime& other) const { return Ticks() == other.Ticks(); }
    bool operator!=(const CTime& other) const { return Ticks() != other.Ticks(); }
    bool operator<(const CTime& other) const { return Ticks() < other.Ticks(); }
    bool operator>(const CTime& other) const { return Ticks() > other.Ticks(); }
    bool operator<=(const CTime& other) const { return Ticks() <= other.Ticks(); }
    bool operator>=(const CTime& other) const { return Ticks() >= other.Ticks(); }

private:
    // Packs year through second into one number whose order follows the calendar order.
    uint64_t Ticks() const;
    SYSTEMTIME m_st{};
};
