// The program-wide error box (caption "异常!"), used by every subsystem and
// by worker threads; the box has no owner window and is modal to nothing.
#pragma once
#include <string>

// Message-box styles and answers, so that engine code needs no system header.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancel = 0x1;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconWarning = 0x30;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Shows `text` with the box style `type` and returns the button pressed
// (kIdOk, kIdCancel; 0 when the box could not be shown). The third argument
// exists for callers that pass one and is not used.
int ShowErrorBox(const std::string& text, unsigned type = kMbOk, int unused = -1);
