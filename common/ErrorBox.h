// The program-wide error box (caption "异常!"), used by every subsystem; the
// box has no owner window and is modal to nothing. It comes up on the
// interface thread: a worker that calls it waits there for the answer.
#pragma once
#include <string>

// Message-box styles and answers, so that engine code needs no system header;
// they equal the system's MB_* and ID* numbers.
enum BoxStyle : unsigned {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbIconError = 0x10,
    kMbIconWarning = 0x30,
};
enum BoxAnswer : int {
    kIdNone = 0,  // the box could not be shown, or was posted without waiting
    kIdOk = 1,
    kIdCancel = 2,
};

constexpr const char kErrorBoxCaption[] = "异常!";

// Shows `text` with the box style `type` and returns the button pressed
// (kIdOk, kIdCancel; 0 when the box could not be shown). The third argument
// exists for callers that pass one and is not used.
int ShowErrorBox(const std::string& text, unsigned type = kMbOk, int unused = -1);
