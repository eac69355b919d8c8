// Case-insensitive comparison over an explicit length, for file-system
// names, record signatures and node names.
#pragma once
#include <cstddef>

// True when the first `n` characters of `a` and `b` are equal ignoring the
// case of Latin letters. Double-byte characters of the ANSI code page (GBK)
// are compared exactly, so a trail byte that happens to be a letter is never
// folded. A terminating zero that both strings reach at the same place ends
// the comparison: bytes after it are not read.
bool CompareNoCaseN(const char* a, const char* b, size_t n);
