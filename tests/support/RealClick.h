// A real click of the left button, as a user makes it, for a test or tool
// that drives another process's windows through the display.
#pragma once
#include <windows.h>

#include "tests/support/HangLimit.h"

namespace tst {

// Clicks at a point of `wnd`'s client area, once nothing else lies over the
// point (the window can take it); false when something still does at the
// hang limit. The point travels in the input itself: the pointer is shared
// by every program on the display, and a program that gets round to its
// pending pointer events late (a window that closed under the pointer, a
// move made before) sets it back to where the display saw it then, so a
// click that only follows the pointer may land there instead.
inline bool RealClick(HWND wnd, POINT client) {
    POINT screen = client;
    ::ClientToScreen(wnd, &screen);
    if (!SleepUntil([&] { return ::WindowFromPoint(screen) == wnd; })) return false;
    // Absolute input counts the primary screen in 65536ths; the middle of
    // the pixel converts back to the pixel itself.
    const LONG dx = static_cast<LONG>((2 * screen.x + 1) * 65536LL / (2 * ::GetSystemMetrics(SM_CXSCREEN)));
    const LONG dy = static_cast<LONG>((2 * screen.y + 1) * 65536LL / (2 * ::GetSystemMetrics(SM_CYSCREEN)));
    INPUT in[2] = {};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = dx;
        i.mi.dy = dy;
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
    return ::SendInput(2, in, sizeof(INPUT)) == 2;
}

} // namespace tst
