/*
 * Packs an end-of-edit notice for one list cell into an NMLVDISPINFOA and sends it synchronously
 * to the editor's parent.
 */
#include "controls/EndEditNotify.h"

#include <vector>

namespace ctl {

void SendEndEdit(CWnd* editor, int row, int column, const CString& text) {
    HWND parent = ::GetParent(editor->m_hWnd);
    if (!parent) return;
    // Makes a writable, terminated copy, because pszText is non-const; the copy lives until
    // SendMessageA returns.
    std::vector<char> buffer(text.GetString(), text.GetString() + text.GetLength() + 1);
    NMLVDISPINFOA info{};
    info.hdr.hwndFrom = parent;
    info.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(editor->m_hWnd));
    info.hdr.code = LVN_ENDLABELEDITA;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = column;
    info.item.pszText = buffer.data();
    info.item.cchTextMax = text.GetLength();
    ::SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(::GetDlgCtrlID(parent)), reinterpret_cast<LPARAM>(&info));
}

} // namespace ctl
