// The window layers' precompiled set: the standard headers and the system
// headers the framework layer brings into every window source anyway.
#include "cmake/pch/std.h"
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
