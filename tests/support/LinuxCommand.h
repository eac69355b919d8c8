// Running a Linux program from a test under the emulator: the emulator
// starts a Linux executable but does not wait for it, so the command writes
// its output to a file that is renamed into place when whole, and the test
// waits for the name.
#pragma once
#include <string>
#include <vector>

namespace tst {

// "Z:\a\b" -> "/a/b": the emulator's Z: drive is the Linux root.
std::string LinuxPath(const std::string& path);

// Runs `command` with /bin/sh and answers what it wrote to standard output
// and standard error, or "<no shell>" when it could not be started or did
// not finish within ten minutes.
std::string RunLinuxCommand(const std::string& command);

// Runs each command in turn in one shell (one start from the emulator for
// all) and answers what each wrote, in their order; all "<no shell>" when
// the shell could not be started or did not finish.
std::vector<std::string> RunLinuxCommands(const std::vector<std::string>& commands);

} // namespace tst
