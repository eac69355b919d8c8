// Web pages and mail links are opened through OpenWithShell, so that a test can
// see what would be opened and answer for the shell (no test ever starts a
// browser or a mail program).
#pragma once
#include <functional>
#include <string>

namespace plm {

// Opens `target` (a web address, a "mailto:" link or a file) with the shell's
// "open" verb. `owner` is a window handle or null; `show` takes the SW_*
// values. True when the shell took it.
bool OpenWithShell(void* owner, const char* target, int show);

using ShellOpenHandler = std::function<bool(void* owner, const std::string& target, int show)>;
// Replaces the shell; an empty handler puts the shell back.
void SetShellOpenHandler(ShellOpenHandler handler);

} // namespace plm
