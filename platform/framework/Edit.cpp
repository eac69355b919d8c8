#include "platform/framework/Edit.h"

IMPLEMENT_DYNAMIC(CEdit, CWnd)

int CEdit::GetLine(int index, LPSTR buffer, int maxLength) const {
    if (!buffer || maxLength < 2) return 0;
    // The first word of the buffer tells the control how much room there is.
    *reinterpret_cast<WORD*>(buffer) = static_cast<WORD>(maxLength > 0xFFFF ? 0xFFFF : maxLength);
    return static_cast<int>(::SendMessageA(m_hWnd, EM_GETLINE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
}
