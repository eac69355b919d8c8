#include "engine/TreePathText.h"

#include <cstring>

size_t TreePathTextLength(const char* text) {
    if (!text) return 0;
    const size_t n = strnlen(text, kTreePathTextMax + 1);
    if (n <= kTreePathTextMax) return n;
    // Walk characters so that a cut never separates a lead byte from its trail byte.
    size_t kept = 0;
    while (kept < kTreePathTextMax) {
        const auto c = static_cast<unsigned char>(text[kept]);
        const size_t width = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
        if (kept + width > kTreePathTextMax) break;
        kept += width;
    }
    return kept;
}
