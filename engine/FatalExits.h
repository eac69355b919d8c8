// The engines' out-of-memory exit and the report of a worker thread that
// could not be started.
#pragma once

// "Can not get more memory,programe will exit!" (caption "Error!", stop
// icon), then the end of the process with exit code 0. Any thread.
[[noreturn]] void FatalOutOfMemory();

// The one report of an engine starter whose thread could not be created;
// `systemError` is the system's error code for the failure (1455 and 8 have
// texts of their own, any other is shown as a number).
void ReportThreadStartFailure(int systemError);

// The system error code of a failed thread start, from the runtime's errno
// value that plm::WorkerThread reports. The runtime keeps the system's own
// code beside errno when the system refused; without it ENOMEM stands for
// ERROR_NOT_ENOUGH_MEMORY (8) and EAGAIN for ERROR_MAX_THRDS_REACHED (164).
int ThreadStartSystemError(int errnoValue);
// Clears the runtime's copy of the system code; a starter calls it right
// before it starts a thread so that a stale code is never reported.
void ClearThreadStartSystemError();
