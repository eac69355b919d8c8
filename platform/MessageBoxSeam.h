// Every message box of the program goes through ShowMessageBox, so that a
// test can see the text and answer it instead of a person (no test ever
// waits on a box).
#pragma once
#include <functional>
#include <string>

namespace plm {

// `owner` is a window handle or null; `type` takes the system's MB_* flags.
// Returns the button pressed (IDOK, IDCANCEL, IDYES ...).
int ShowMessageBox(void* owner, const char* text, const char* caption, unsigned type);

using MessageBoxHandler = std::function<int(void* owner, const std::string& text, const std::string& caption,
                                            unsigned type)>;
// Replaces the system's box; an empty handler puts the system's box back.
void SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace plm
