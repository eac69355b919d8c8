/*
 * Turns a Fault into a box on the interface thread, posted or sent, then returns its answer or
 * code.
 */
#include "common/Fault.h"

#include "common/ProgramExit.h"
#include "platform/InterfaceBoxes.h"

int ReportFault(const Fault& fault) {
    // An empty text means no fault, so no box is shown.
    if (!fault.IsFault()) return kIdNone;
    return plm::PostMessageBox(fault.text, fault.caption, fault.style);
}

int AskFault(const Fault& fault) {
    if (!fault.IsFault()) return kIdNone;
    return plm::SendMessageBox(fault.text, fault.caption, fault.style);
}

// Settle posts the box, so a worker returns its code without waiting for the answer.
int Settle(const Fault& fault) {
    ReportFault(fault);
    return fault.code;
}

void FatalFault(const Fault& fault, int exitCode) {
    // The process must not end before the box has been seen.
    AskFault(fault);
    ExitProgram(exitCode);
}
