/*
 * Shows the box through AskFault, so a worker waits for the answer; the third argument is dropped.
 */
#include "common/ErrorBox.h"

#include "common/Fault.h"

int ShowErrorBox(const std::string& text, unsigned type, int) { return AskFault(ErrorBoxFault(text, type)); }
