/*
 * Compares two byte strings over a length limit, folding only ASCII letters and matching
 * double-byte characters byte for byte. Both bytes of a pair are checked at once, so a trail byte
 * is never folded.
 */
#include "common/CompareNoCase.h"

namespace {

// Only 'A' to 'Z' fold (+32), so bytes from 0x80 up are never changed.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Lead bytes of a double-byte character in code page 936.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

} // namespace

bool CompareNoCaseN(const char* a, const char* b, size_t n) {
    if (n == 0) return true;
    if (!a || !b) return false;
    size_t i = 0;
    while (i < n) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // A zero in either string ends the comparison; they match only if both end here.
        if (x == 0 || y == 0) return x == y;
        if (IsLeadByte(x) || IsLeadByte(y)) {
            if (x != y) return false;
            ++i;
            // The limit counts bytes, so it may fall between the two bytes of a pair: with n = 1,
            // "\x81A" and "\x81B" compare equal.
            if (i >= n) return true;
            unsigned char tx = static_cast<unsigned char>(a[i]);
            unsigned char ty = static_cast<unsigned char>(b[i]);
            if (tx != ty) return false;
            // Both trail bytes are zero here, so both strings have ended.
            if (tx == 0) return true;
            ++i;
            continue;
        }
        if (Fold(x) != Fold(y)) return false;
        ++i;
    }
    return true;
}
