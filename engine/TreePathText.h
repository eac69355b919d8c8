// The part of a tree item's text that a path element keeps. Node names run
// to 259 bytes while an element holds 255 and a terminator, so the tree cuts
// long texts and the lookups cut node names by the same rule before they
// compare: a long name and the element made from its item still match.
#pragma once
#include <cstddef>

constexpr size_t kTreePathTextMax = 255;

// Bytes of `text` kept: all of it when it fits, else at most 255, never
// ending inside a double-byte character (code page 936).
size_t TreePathTextLength(const char* text);
