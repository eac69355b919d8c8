// The system error code behind a failed thread start, for the reports of the
// engines and the disk layer.
#pragma once

// The system error code of a failed thread start, from the runtime's errno
// value that plm::WorkerThread reports. The runtime keeps the system's own
// code beside errno when the system refused; without it ENOMEM stands for
// ERROR_NOT_ENOUGH_MEMORY (8) and EAGAIN for ERROR_MAX_THRDS_REACHED (164).
int ThreadStartSystemError(int errnoValue);
// Clears the runtime's copy of the system code; a starter calls it right
// before it starts a thread so that a stale code is never reported.
void ClearThreadStartSystemError();
