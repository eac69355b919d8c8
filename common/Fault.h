// Faults as values. Disk, engine and carver code describe a fault as a Fault
// (the number its entry point returns, the box's text, caption and style)
// and hand it on; the box is shown on the interface thread. A worker posts
// it (ReportFault: it goes on at once) or, where it needs the answer before
// it goes on, sends it and waits (AskFault). On the interface thread both
// show the box at once. Code that has a fault to tell but shows nothing
// itself returns the Fault to its caller.
#pragma once
#include <string>

#include "common/ErrorBox.h"

struct Fault {
    int code = 0;         // what the entry point returns with this outcome
    std::string text;     // empty: no fault, nothing to show
    std::string caption;  // the box's caption
    unsigned style = kMbOk;

    bool IsFault() const { return !text.empty(); }
};

// No fault: the entry point returns `code`.
inline Fault NoFault(int code) { return Fault{code, {}, {}, kMbOk}; }
// The program-wide error box: caption "异常!".
inline Fault ErrorBoxFault(std::string text, unsigned style = kMbOk, int code = 0) {
    return Fault{code, std::move(text), kErrorBoxCaption, style};
}
// The engines' boxes: no caption, warning icon (or the given caption and style).
inline Fault EngineBoxFault(std::string text, std::string caption = "", unsigned style = kMbIconWarning,
                            int code = 0) {
    return Fault{code, std::move(text), std::move(caption), style};
}

// Shows the fault's box on the interface thread without waiting for it from
// a worker. Returns the answer when the box was shown at once, else kIdNone.
int ReportFault(const Fault& fault);
// Shows the fault's box on the interface thread and returns the answer; a
// worker waits for it.
int AskFault(const Fault& fault);
// Shows the box (when there is a fault) and returns the entry point's number.
int Settle(const Fault& fault);
// The box, answered before anything else happens, then the end of the
// process with `exitCode`.
[[noreturn]] void FatalFault(const Fault& fault, int exitCode);
