// Every end of the process that the program decides on goes through
// ExitProgram, so that tests can intercept it (a hook that throws) and check
// the fatal paths without ending the test program.
#pragma once
#include <functional>

// Exit codes of the program.
enum ExitCode : int {
    kExitOutOfMemory = 0,        // out of memory (also a worker that cannot open its device)
    kExitMissingLibrary = 9,     // a runtime library missing; an impossible partition end
    kExitDiskInUse = 32,         // a disk that cannot be opened
    kExitThreadStart = 88,       // a thread that cannot be started
    kExitNormal = 90,            // the close button or the Exit command
    kExitFatalDiskLayer = 99,    // fatal disk-layer errors, unsupported Windows version
    kExitWorkerFatal = 999,      // a tree builder or boot reader that cannot go on
};

// Ends the process at once with `code`: no destructors of static objects
// run, because worker threads may still be using them.
[[noreturn]] void ExitProgram(int code);

// Tests: a hook that ExitProgram calls instead of ending the process. The
// hook is expected to throw; if it returns, the process ends as usual. An
// empty hook restores the normal behaviour. Returns the hook it replaces.
using ExitHook = std::function<void(int code)>;
ExitHook SetExitHook(ExitHook hook);

// The disk layer's reaction to a failed allocation: records the reason in
// g_strFatalMessage, marks the engine log and ends the process with exit
// code 0, without a message box.
[[noreturn]] void ExitOutOfMemory();
