// The keys that the progress and picker dialogs swallow before the dialog
// manager sees them: Escape and Enter would end the dialog, Up and Down would
// move the focus away from what it shows.
#pragma once
#include "platform/framework/AfxWin32.h"

inline bool IsSwallowedDialogKey(const MSG* msg) {
    return msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN ||
                                          msg->wParam == VK_UP || msg->wParam == VK_DOWN);
}
