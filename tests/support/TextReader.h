// Reads a line of text back from a window's pixels with the distribution's
// OCR program (tesseract, run as a Linux program), as a person reads the
// screen: a glyph drawn so badly that it reads as another ("Locel", "85") or
// not at all fails the comparison.
#pragma once
#include <windows.h>

#include <string>

#include "tests/support/WindowDriver.h"

namespace tst {

// The text drawn in `area` (image coordinates) of `image`, one line, with the
// surrounding white space removed; "<no reader>" when the OCR program cannot
// be run.
std::string ReadText(const WindowImage& image, RECT area);

// Whether a pixel of `image` is ink on the background `paper` (far enough
// from it on every smoothing level a font renderer uses).
bool IsInk(COLORREF pixel, COLORREF paper);

} // namespace tst
