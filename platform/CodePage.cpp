/*
 * Converts text between UTF-16 and a code page using the Windows conversion calls, in two passes.
 * The first pass asks for the output length, and the second fills a buffer of exactly that size.
 * Empty input or a failed length query gives an empty string.
 */
#include "platform/CodePage.h"

#include <windows.h>

namespace plm {

std::string FromUtf16(const char16_t* text, size_t length, CodePage to) {
    if (!text || length == 0) return std::string();
    // char16_t and wchar_t are both 16-bit UTF-16 units on Windows, so the buffer is passed
    // through unchanged.
    auto* w = reinterpret_cast<const wchar_t*>(text);
    // The explicit length means no terminator is read or added, and the result holds exactly n
    // bytes.
    int n = WideCharToMultiByte(static_cast<UINT>(to), 0, w, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(static_cast<UINT>(to), 0, w, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string FromUtf16(const std::u16string& text, CodePage to) { return FromUtf16(text.data(), text.size(), to); }

std::u16string ToUtf16(const std::string& text, CodePage from) {
    if (text.empty()) return std::u16string();
    int n = MultiByteToWideChar(static_cast<UINT>(from), 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::u16string();
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(static_cast<UINT>(from), 0, text.data(), static_cast<int>(text.size()),
                        reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

bool IsLeadByte(unsigned char byte, CodePage cp) {
    // Ansi and Oem stand for the system's current pages; any other value is taken as a code page
    // number.
    const UINT page = cp == CodePage::Ansi ? GetACP() : cp == CodePage::Oem ? GetOEMCP() : static_cast<UINT>(cp);
    return IsDBCSLeadByteEx(page, byte) != 0;
}

unsigned AnsiCodePage() { return GetACP(); }
unsigned OemCodePage() { return GetOEMCP(); }

} // namespace plm
