// The shell's folder browser is reached through BrowseForFolder, so that a
// test can answer it with a folder of its own (no test ever waits on the
// browser).
#pragma once
#include <functional>
#include <string>

namespace plm {

// Shows the shell's folder browser rooted at the desktop, centred on the
// top-level window of `owner`, with `title` and
// the system's BIF_* `flags`. False when the user cancelled; otherwise `path`
// is the chosen folder's file-system path, empty for a folder that has none
// (a computer, a printer, the control panel ...).
bool BrowseForFolder(void* owner, const char* title, unsigned flags, std::string& path);

using FolderBrowserHandler =
    std::function<bool(void* owner, const std::string& title, unsigned flags, std::string& path)>;
// Replaces the browser; an empty handler puts the shell's browser back.
void SetFolderBrowserHandler(FolderBrowserHandler handler);

} // namespace plm
