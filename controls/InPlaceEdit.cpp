/*
 * Runs the one in-place text editor for a list cell, with an optional set of allowed characters.
 * StartEdit records the cell, the allowed set and the initial text, then creates the window.
 * OnCreate shows the window with that text fully selected and takes focus. Typed and pasted text
 * is checked against the allowed set. Enter or Escape hands focus to the parent, so OnKillFocus
 * ends the edit: it sends the text, or the initial text after Escape, through ctl::SendEndEdit and
 * then posts WM_CLOSE.
 */
#include "controls/InPlaceEdit.h"

#include "controls/EndEditNotify.h"

CInPlaceEdit* CInPlaceEdit::s_pInstance = nullptr;

BEGIN_MESSAGE_MAP(CInPlaceEdit, CEdit)
    ON_WM_CREATE()
    ON_WM_KILLFOCUS()
    ON_WM_CHAR()
    ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

namespace {

// Clipboard and editing keys always pass the character filter.
bool IsEditingKey(UINT ch) { return ch == 3 || ch == 8 || ch == 22 || ch == 24; }

} // namespace

CInPlaceEdit::CInPlaceEdit() = default;

CInPlaceEdit::~CInPlaceEdit() {
    if (m_hWnd && ::IsWindow(m_hWnd)) SendMessage(WM_CLOSE);
}

CInPlaceEdit* CInPlaceEdit::GetInstance() {
    if (!s_pInstance) s_pInstance = new CInPlaceEdit;
    return s_pInstance;
}

void CInPlaceEdit::DeleteInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

BOOL CInPlaceEdit::StartEdit(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
                             const CString& validChars, const CString& text) {
    m_nRow = row;
    m_nColumn = column;
    m_strValidChars = validChars;
    m_strInitialText = text;
    m_bEscape = FALSE;
    // An existing window keeps its current text, because only a new window receives
    // m_strInitialText in OnCreate.
    if (m_hWnd && ::IsWindow(m_hWnd)) return TRUE;
    return Create(style, rect, parent, id);
}

int CInPlaceEdit::OnCreate(LPCREATESTRUCT cs) {
    if (CEdit::OnCreate(cs) == -1) return -1;
    if (CWnd* parent = GetParent()) {
        if (CFont* font = parent->GetFont()) SetFont(font);
    }
    ShowWindow(SW_SHOW);
    SetWindowText(m_strInitialText);
    // The range 0 to -1 selects all of the text, so the first typed character replaces it.
    SetSel(0, -1);
    SetFocus();
    return 0;
}

BOOL CInPlaceEdit::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) {
        // This is set before the SetFocus below runs OnKillFocus, so that OnKillFocus reports the
        // initial text.
        if (msg->wParam == VK_ESCAPE) m_bEscape = TRUE;
        if (CWnd* parent = GetParent()) parent->SetFocus();
        return TRUE;
    }
    return CEdit::PreTranslateMessage(msg);
}

// An empty set accepts every character. Example: with the set "0123456789", 'a' is refused and '5'
// passes.
bool CInPlaceEdit::IsValid(char ch) const { return m_strValidChars.IsEmpty() || m_strValidChars.Find(ch) >= 0; }

void CInPlaceEdit::OnChar(UINT ch, UINT /*repeat*/, UINT /*flags*/) {
    if (!IsEditingKey(ch) && !IsValid(static_cast<char>(ch))) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    Default();
}

LRESULT CInPlaceEdit::OnPaste(WPARAM, LPARAM) {
    if (!m_strValidChars.IsEmpty() && ::OpenClipboard(m_hWnd)) {
        // The paste starts as refused, so an empty clipboard, a clipboard with no text or a failed
        // lock all block it; the loop clears the flag only when every character passes.
        bool refuse = true;
        if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
            if (const char* text = static_cast<const char*>(::GlobalLock(data))) {
                refuse = false;
                for (const char* p = text; *p; ++p)
                    if (!IsValid(*p)) {
                        refuse = true;
                        break;
                    }
                ::GlobalUnlock(data);
            }
        }
        ::CloseClipboard();
        // Returning 0 without calling Default drops the whole paste. With no allowed set, or when
        // the clipboard cannot be opened, control falls through to the normal paste.
        if (refuse) return 0;
    }
    return Default();
}

void CInPlaceEdit::OnKillFocus(CWnd* newWnd) {
    CEdit::OnKillFocus(newWnd);
    CString text;
    if (m_bEscape)
        text = m_strInitialText;
    else
        GetWindowText(text);
    ctl::SendEndEdit(this, m_nRow, m_nColumn, text);
    PostMessage(WM_CLOSE);
}
