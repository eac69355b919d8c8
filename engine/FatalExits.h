// The engines' out-of-memory exit and the report of a worker thread that
// could not be started.
#pragma once
#include "common/Fault.h"
#include "common/ThreadStartError.h"

// "Can not get more memory,programe will exit!" (caption "Error!", stop
// icon), then the end of the process with exit code 0. Any thread: a worker
// waits until the box has been answered on the interface thread.
[[noreturn]] void FatalOutOfMemory();

// The one report of an engine starter whose thread could not be created;
// `systemError` is the system's error code for the failure (1455 and 8 have
// texts of their own, any other is shown as a number).
void ReportThreadStartFailure(int systemError);

// "没有足够内存,请关闭一些程序再试." (warning icon): the report of a work
// buffer or record that could not be had; the caller decides what follows.
// Posted from a worker, which goes on at once.
Fault NotEnoughMemoryFault();
void ReportNotEnoughMemory();
