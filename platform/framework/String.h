// CString: the program's text type. Texts are ANSI bytes in the system code
// page (936, GBK), so every search and case change here steps over whole
// characters: a GBK trail byte may equal '\\' or a letter and must never match
// on its own.
//
// Passing a CString to a printf-style function (Format included) needs
// (LPCSTR)s or s.GetString(): objects cannot travel through "...".
#pragma once
#include "platform/framework/AfxWin32.h"

#include <cstdarg>
#include <string>

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(LPCSTR text);
    CString(LPCSTR text, int length);
    CString(const unsigned char* text);
    CString(char ch, int repeat = 1);
    CString(const std::string& text) : m_s(text) {}
    // From UTF-16, converted to the ANSI code page.
    CString(LPCWSTR text);
    ~CString() = default;

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCSTR text);
    CString& operator=(char ch);
    CString& operator=(const unsigned char* text);

    operator LPCSTR() const { return m_s.c_str(); }
    LPCSTR GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }

    int GetLength() const { return static_cast<int>(m_s.size()); }
    BOOL IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    char GetAt(int index) const { return m_s.at(static_cast<size_t>(index)); }
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch) { m_s.at(static_cast<size_t>(index)) = ch; }

    CString& operator+=(const CString& text) { m_s += text.m_s; return *this; }
    CString& operator+=(LPCSTR text) { if (text) m_s += text; return *this; }
    CString& operator+=(char ch) { m_s += ch; return *this; }

    // Byte-wise comparison (strcmp order); CompareNoCase folds ASCII letters only.
    int Compare(LPCSTR text) const;
    int CompareNoCase(LPCSTR text) const;
    // Comparison by the system locale's collation (CompareString).
    int Collate(LPCSTR text) const;
    int CollateNoCase(LPCSTR text) const;

    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(LPCSTR charSet) const;
    CString SpanExcluding(LPCSTR charSet) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& TrimLeft();
    CString& TrimRight();
    CString& TrimLeft(char target);
    CString& TrimRight(char target);
    CString& TrimLeft(LPCSTR targets);
    CString& TrimRight(LPCSTR targets);
    CString& Trim() { TrimRight(); return TrimLeft(); }

    int Replace(char oldCh, char newCh);
    int Replace(LPCSTR oldText, LPCSTR newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, LPCSTR text);
    int Delete(int index, int count = 1);

    // Indexes are byte offsets; -1 when not found.
    int Find(char ch, int start = 0) const;
    int Find(LPCSTR sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(LPCSTR charSet) const;

    void Format(LPCSTR format, ...);
    void Format(UINT formatId, ...);
    void FormatV(LPCSTR format, va_list args);
    void AppendFormat(LPCSTR format, ...);

    // From the string table of the resource module; FALSE (and empty) when missing.
    BOOL LoadString(UINT id);

    void AnsiToOem();
    void OemToAnsi();

    // Direct access: the buffer holds at least minLength bytes plus a zero;
    // ReleaseBuffer(-1) takes the length up to the first zero.
    LPSTR GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);
    LPSTR GetBufferSetLength(int newLength);
    void FreeExtra() { m_s.shrink_to_fit(); }

    friend CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, LPCSTR b) { CString r(a); r += b; return r; }
    friend CString operator+(LPCSTR a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, char b) { CString r(a); r += b; return r; }
    friend CString operator+(char a, const CString& b) { CString r(a); r += b; return r; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
    friend bool operator!=(LPCSTR a, const CString& b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
    friend bool operator<(const CString& a, LPCSTR b) { return a.Compare(b) < 0; }
    friend bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
    friend bool operator>(const CString& a, LPCSTR b) { return a.Compare(b) > 0; }
    friend bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
    friend bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }

private:
    std::string m_s;
};
