/*
 * Keeps the text as bytes in a std::string and walks it character by character, using
 * IsDBCSLeadByte, so that searching, case folding, trimming and reversing never split a
 * double-byte character or match a trail byte on its own. Positions and counts given to and
 * returned by the methods are byte offsets. A null pointer argument is treated as an empty string.
 * Format builds text through _vsnprintf with a buffer that grows, and LoadString reads from
 * AfxGetResourceHandle's module. GetBuffer hands out the bytes for direct writing, and
 * ReleaseBuffer must follow to set the length.
 */
#include "platform/framework/String.h"

#include "platform/framework/AfxGlobals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Bytes below 0x80 are never lead bytes, so ASCII skips the system call.
bool IsLead(unsigned char c) { return c >= 0x80 && ::IsDBCSLeadByte(c); }

// Length in bytes of the character starting at text[i] (1 or 2), never past end.
size_t CharLength(const std::string& s, size_t i) {
    // A lead byte in the last position counts as one byte: in a 3-byte string whose last byte is a
    // lead, i = 2 gives 1.
    if (IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) return 2;
    return 1;
}

// Folds only ASCII letters; bytes of 0x80 and above are left alone whatever the locale.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the character at s[i] of length len equals a whole character of set; a null set
// matches nothing.
bool InSet(LPCSTR set, const std::string& s, size_t i, size_t len) {
    if (!set) return false;
    std::string needle = s.substr(i, len);
    // The set is itself a GBK text: walk it by characters too.
    std::string st(set);
    for (size_t j = 0; j < st.size();) {
        size_t l = CharLength(st, j);
        if (st.compare(j, l, needle) == 0) return true;
        j += l;
    }
    return false;
}

} // namespace

CString::CString(LPCSTR text) : m_s(text ? text : "") {}
// Length is in bytes and the text need not be terminated; a null text or a length of zero or less
// gives an empty string.
CString::CString(LPCSTR text, int length) {
    if (text && length > 0) m_s.assign(text, static_cast<size_t>(length));
}
CString::CString(const unsigned char* text) : m_s(text ? reinterpret_cast<const char*>(text) : "") {}
CString::CString(char ch, int repeat) {
    if (repeat > 0) m_s.assign(static_cast<size_t>(repeat), ch);
}
CString::CString(LPCWSTR text) {
    if (!text || !*text) return;
    // The first call measures the size including the terminator; 1 or less means empty or failed.
    // For "ab", n = 3: three bytes are filled, then the terminator is cut.
    int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return;
    m_s.resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, m_s.data(), n, nullptr, nullptr);
    m_s.resize(static_cast<size_t>(n - 1));
}

CString& CString::operator=(LPCSTR text) {
    m_s = text ? text : "";
    return *this;
}
CString& CString::operator=(char ch) {
    m_s.assign(1, ch);
    return *this;
}
CString& CString::operator=(const unsigned char* text) {
    return *this = reinterpret_cast<LPCSTR>(text);
}

int CString::Compare(LPCSTR text) const { return std::strcmp(m_s.c_str(), text ? text : ""); }

// Compares lower-cased copies, so "ABC" and "abc" give 0.
int CString::CompareNoCase(LPCSTR text) const {
    std::string a = m_s;
    std::string b = text ? text : "";
    // Fold only single-byte letters: a trail byte keeps its value.
    for (std::string* s : {&a, &b}) {
        for (size_t i = 0; i < s->size();) {
            size_t l = CharLength(*s, i);
            if (l == 1) (*s)[i] = AsciiLower((*s)[i]);
            i += l;
        }
    }
    return std::strcmp(a.c_str(), b.c_str());
}

int CString::Collate(LPCSTR text) const {
    // CompareStringA returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER, so subtracting CSTR_EQUAL
    // gives -1, 0 or 1.
    return ::CompareStringA(LOCALE_USER_DEFAULT, 0, m_s.c_str(), -1, text ? text : "", -1) - CSTR_EQUAL;
}

int CString::CollateNoCase(LPCSTR text) const {
    return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, m_s.c_str(), -1, text ? text : "", -1) -
           CSTR_EQUAL;
}

// The count is the rest of the string: length 5 with first 2 gives a count of 3.
CString CString::Mid(int first) const { return Mid(first, GetLength() - std::max(first, 0)); }

// substr clips a count past the end: "hello" with first 3 and count 10 gives "lo".
CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (first >= GetLength()) return CString();
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(m_s.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    // A count at or above the length returns the whole string.
    if (count >= GetLength()) return *this;
    return CString(m_s.substr(m_s.size() - static_cast<size_t>(count)));
}

// The longest prefix whose characters are all in the set: "123abc" with "0123456789" gives "123".
CString CString::SpanIncluding(LPCSTR charSet) const {
    size_t i = 0;
    while (i < m_s.size()) {
        size_t l = CharLength(m_s, i);
        if (!InSet(charSet, m_s, i, l)) break;
        i += l;
    }
    return CString(m_s.substr(0, i));
}

// The prefix before the first character found in the set.
CString CString::SpanExcluding(LPCSTR charSet) const {
    size_t i = 0;
    while (i < m_s.size()) {
        size_t l = CharLength(m_s, i);
        if (InSet(charSet, m_s, i, l)) break;
        i += l;
    }
    return CString(m_s.substr(0, i));
}

// A double-byte character is skipped whole, so a trail byte that looks like a-z is not changed.
CString& CString::MakeUpper() {
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        if (l == 1) m_s[i] = AsciiUpper(m_s[i]);
        i += l;
    }
    return *this;
}

CString& CString::MakeLower() {
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        if (l == 1) m_s[i] = AsciiLower(m_s[i]);
        i += l;
    }
    return *this;
}

CString& CString::MakeReverse() {
    // Reverse by characters, so a double-byte character stays in its byte order.
    std::string r;
    r.reserve(m_s.size());
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        // Each character is prepended whole: bytes a, b, X1 X2 become X1 X2, b, a.
        r.insert(0, m_s, i, l);
        i += l;
    }
    m_s.swap(r);
    return *this;
}

CString& CString::TrimLeft() { return TrimLeft(" \t\r\n\v\f"); }
CString& CString::TrimRight() { return TrimRight(" \t\r\n\v\f"); }
CString& CString::TrimLeft(char target) {
    // Builds a one-character C string so the char form shares the set walk; a target of '\0' gives
    // an empty set and trims nothing.
    char set[2] = {target, 0};
    return TrimLeft(set);
}
CString& CString::TrimRight(char target) {
    char set[2] = {target, 0};
    return TrimRight(set);
}

CString& CString::TrimLeft(LPCSTR targets) {
    size_t i = 0;
    while (i < m_s.size()) {
        size_t l = CharLength(m_s, i);
        if (!InSet(targets, m_s, i, l)) break;
        i += l;
    }
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight(LPCSTR targets) {
    // Walk forwards: the end of the last character that is not a target.
    size_t keep = 0;
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        // A trail byte cannot be told apart from the end backwards, so the scan runs forwards: "ab
        // " keeps 2 bytes.
        if (!InSet(targets, m_s, i, l)) keep = i + l;
        i += l;
    }
    m_s.resize(keep);
    return *this;
}

// Changes only single-byte characters and returns how many it changed.
int CString::Replace(char oldCh, char newCh) {
    int n = 0;
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        if (l == 1 && m_s[i] == oldCh) {
            m_s[i] = newCh;
            ++n;
        }
        i += l;
    }
    return n;
}

// Null or empty oldText changes nothing. Matches are tried only at character starts, and a null
// newText deletes. "aaa" with "aa" and "b" gives "ba", n = 1.
int CString::Replace(LPCSTR oldText, LPCSTR newText) {
    if (!oldText || !*oldText) return 0;
    std::string from(oldText);
    std::string to(newText ? newText : "");
    std::string out;
    int n = 0;
    for (size_t i = 0; i < m_s.size();) {
        if (m_s.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
            ++n;
            continue;
        }
        size_t l = CharLength(m_s, i);
        out.append(m_s, i, l);
        i += l;
    }
    // With no match, m_s is left as it was.
    if (n) m_s.swap(out);
    return n;
}

int CString::Remove(char ch) {
    std::string out;
    int n = 0;
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        if (l == 1 && m_s[i] == ch) {
            ++n;
        } else {
            out.append(m_s, i, l);
        }
        i += l;
    }
    m_s.swap(out);
    return n;
}

// The index is clamped: -3 becomes 0, and one past the end appends. Returns the new length.
int CString::Insert(int index, char ch) {
    index = std::clamp(index, 0, GetLength());
    m_s.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, LPCSTR text) {
    index = std::clamp(index, 0, GetLength());
    if (text) m_s.insert(static_cast<size_t>(index), text);
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    // An index at or past the end does nothing, and erase clips a count that runs past the end.
    if (count > 0 && index < GetLength()) m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

int CString::Find(char ch, int start) const {
    if (start < 0) start = 0;
    // Scans from 0 even when start is larger, to keep character boundaries; hits before start are
    // ignored.
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        if (i >= static_cast<size_t>(start) && l == 1 && m_s[i] == ch) return static_cast<int>(i);
        i += l;
    }
    return -1;
}

int CString::Find(LPCSTR sub, int start) const {
    if (!sub) return -1;
    if (start < 0) start = 0;
    std::string needle(sub);
    // An empty needle matches at start when start is within the length: "abc" with start 3 gives
    // 3, and with start 4 gives -1.
    if (needle.empty()) return start <= GetLength() ? start : -1;
    for (size_t i = 0; i < m_s.size();) {
        if (i >= static_cast<size_t>(start) && m_s.compare(i, needle.size(), needle) == 0) return static_cast<int>(i);
        i += CharLength(m_s, i);
    }
    return -1;
}

int CString::ReverseFind(char ch) const {
    int found = -1;
    // Scans forwards, keeping the last single-byte match.
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        if (l == 1 && m_s[i] == ch) found = static_cast<int>(i);
        i += l;
    }
    return found;
}

// Returns the byte offset of the first character found in the set, or -1.
int CString::FindOneOf(LPCSTR charSet) const {
    for (size_t i = 0; i < m_s.size();) {
        size_t l = CharLength(m_s, i);
        if (InSet(charSet, m_s, i, l)) return static_cast<int>(i);
        i += l;
    }
    return -1;
}

void CString::FormatV(LPCSTR format, va_list args) {
    if (!format) {
        m_s.clear();
        return;
    }
    // The system runtime's formatter: "%I64d" and "%lld" both work, and "%s"
    // takes bytes as they are.
    std::vector<char> buf(256);
    for (;;) {
        va_list copy;
        // Each _vsnprintf pass consumes its va_list, so every retry formats from a fresh copy of
        // args.
        va_copy(copy, args);
        int n = ::_vsnprintf(buf.data(), buf.size(), format, copy);
        va_end(copy);
        // n must be below the buffer size so the whole output fits. Output of 300 bytes into 256
        // gives n = 300, the buffer becomes 301, and the next pass fits.
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            m_s.assign(buf.data(), static_cast<size_t>(n));
            return;
        }
        // Past 64 MiB the loop stops and keeps all but the last byte of the buffer.
        if (buf.size() > (64u << 20)) {  // a runaway format: keep what fits
            m_s.assign(buf.data(), buf.size() - 1);
            return;
        }
        // A negative n gives no size, so the buffer doubles.
        buf.resize(n >= 0 ? static_cast<size_t>(n) + 1 : buf.size() * 2);
    }
}

void CString::Format(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::Format(UINT formatId, ...) {
    CString format;
    // The format comes from the string resource formatId.
    format.LoadString(formatId);
    va_list args;
    va_start(args, formatId);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(LPCSTR format, ...) {
    CString part;
    va_list args;
    va_start(args, format);
    // Formats into a temporary and appends it, leaving the existing text in place.
    part.FormatV(format, args);
    va_end(args);
    *this += part;
}

BOOL CString::LoadString(UINT id) {
    std::vector<char> buf(256);
    for (;;) {
        int n = ::LoadStringA(AfxGetResourceHandle(), id, buf.data(), static_cast<int>(buf.size()));
        if (n <= 0) {
            m_s.clear();
            return FALSE;
        }
        // A full buffer may mean the text was cut: try again with more room.
        if (static_cast<size_t>(n) < buf.size() - 2 || buf.size() >= 65536) {
            m_s.assign(buf.data(), static_cast<size_t>(n));
            return TRUE;
        }
        buf.resize(buf.size() * 4);
    }
}

void CString::AnsiToOem() {
    // Converts in place over the same bytes, keeping the length.
    if (!m_s.empty()) ::CharToOemBuffA(m_s.data(), m_s.data(), static_cast<DWORD>(m_s.size()));
}

void CString::OemToAnsi() {
    if (!m_s.empty()) ::OemToCharBuffA(m_s.data(), m_s.data(), static_cast<DWORD>(m_s.size()));
}

LPSTR CString::GetBuffer(int minLength) {
    // Grows to at least minLength and never shrinks; write through the pointer, then call
    // ReleaseBuffer.
    if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength));
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    // -1 measures up to the first null: GetBuffer(100), writing "abc\0", then ReleaseBuffer()
    // leaves 3 bytes. The length never grows here.
    if (newLength < 0) newLength = static_cast<int>(::strnlen(m_s.c_str(), m_s.size()));
    m_s.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

LPSTR CString::GetBufferSetLength(int newLength) {
    // Sets exactly newLength bytes; a negative length gives 0.
    m_s.resize(static_cast<size_t>(std::max(newLength, 0)));
    return m_s.data();
}
