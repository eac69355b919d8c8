// Text conversions between the code pages the program meets: UTF-16 names
// read from disks, the ANSI and OEM code pages (936 here), and UTF-8.
#pragma once
#include <string>

namespace plm {

enum class CodePage : unsigned { Ansi = 0, Oem = 1, Utf8 = 65001 };

// Characters with no equivalent become the code page's default character.
std::string FromUtf16(const char16_t* text, size_t length, CodePage to);
std::string FromUtf16(const std::u16string& text, CodePage to);
std::u16string ToUtf16(const std::string& text, CodePage from);
// True when `byte` starts a two-byte character in the code page (the second
// byte of such a character may be '\' or '|', so names are walked by character).
bool IsLeadByte(unsigned char byte, CodePage cp);
// The code page numbers the system reports (936 under the project's settings).
unsigned AnsiCodePage();
unsigned OemCodePage();

} // namespace plm
