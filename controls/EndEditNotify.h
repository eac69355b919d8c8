// The end-of-label-edit notification that the in-place editors send.
#pragma once
#include "platform/framework/Afx.h"

namespace ctl {

// Sends WM_NOTIFY (LVN_ENDLABELEDIT) for the cell (row, column) with `text`
// to the editor's parent: wParam the parent's control id, the sender the
// parent window, the id the editor's own.
void SendEndEdit(CWnd* editor, int row, int column, const CString& text);

} // namespace ctl
