/*
 * Fills a fixed field with zeros, then copies at most outSize - 1 bytes of the text.
 */
#include "common/BoundedText.h"

#include <cstring>

void CopyBoundedText(char* out, size_t outSize, const char* text) {
    if (!out || outSize == 0) return;
    std::memset(out, 0, outSize);
    if (text) std::memcpy(out, text, strnlen(text, outSize - 1));
}
