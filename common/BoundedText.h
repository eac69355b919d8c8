// Copying a text into a fixed field of a record or parameter block.
#pragma once
#include <cstddef>

// Clears all `outSize` bytes of `out`, then copies `text` up to its
// terminator but at most outSize - 1 bytes, so the field always ends in a
// zero and `text` is never read past its own end. A null text leaves the
// field empty.
void CopyBoundedText(char* out, size_t outSize, const char* text);
