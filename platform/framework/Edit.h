// CEdit: an edit control.
#pragma once
#include "platform/framework/Wnd.h"

// Each member sends one message to m_hWnd, so it only has an effect once the edit window exists,
// whether made by Create or attached to an existing control.
class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)

public:
    // Makes a child of the system "EDIT" class with no initial text; `id` becomes the control id
    // that the parent sees in notifications.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create("EDIT", nullptr, style, rect, parent, id);
    }
    // EM_GETSEL writes character positions into the two DWORDs. The end is one past the last
    // selected character, so a caret with no selection at position 5 gives start 5 and end 5.
    void GetSel(int& start, int& end) const {
        DWORD s = 0;
        DWORD e = 0;
        ::SendMessageA(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    // Start 0 with end -1 selects all the text. Unless `noScroll` is set, EM_SCROLLCARET then
    // scrolls the caret into view.
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        ::SendMessageA(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), end);
        if (!noScroll) ::SendMessageA(m_hWnd, EM_SCROLLCARET, 0, 0);
    }
    // With `canUndo` TRUE, a later Undo can revert this replacement.
    void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) {
        ::SendMessageA(m_hWnd, EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    void Clear() { ::SendMessageA(m_hWnd, WM_CLEAR, 0, 0); }
    void Copy() { ::SendMessageA(m_hWnd, WM_COPY, 0, 0); }
    void Cut() { ::SendMessageA(m_hWnd, WM_CUT, 0, 0); }
    void Paste() { ::SendMessageA(m_hWnd, WM_PASTE, 0, 0); }
    BOOL Undo() { return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_UNDO, 0, 0)); }
    BOOL CanUndo() const { return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_CANUNDO, 0, 0)); }
    void EmptyUndoBuffer() { ::SendMessageA(m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0); }
    // A limit of 0 asks the control for its largest limit instead of zero characters.
    void LimitText(int maxChars = 0) { ::SendMessageA(m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0); }
    void SetLimitText(UINT maxChars) { ::SendMessageA(m_hWnd, EM_SETLIMITTEXT, maxChars, 0); }
    UINT GetLimitText() const { return static_cast<UINT>(::SendMessageA(m_hWnd, EM_GETLIMITTEXT, 0, 0)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_SETREADONLY, readOnly, 0)); }
    BOOL GetModify() const { return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_GETMODIFY, 0, 0)); }
    void SetModify(BOOL modified = TRUE) { ::SendMessageA(m_hWnd, EM_SETMODIFY, modified, 0); }
    int GetLineCount() const { return static_cast<int>(::SendMessageA(m_hWnd, EM_GETLINECOUNT, 0, 0)); }
    // Copies line `index` (no terminating zero is added by the control).
    int GetLine(int index, LPSTR buffer, int maxLength) const;
    // The default of -1 means the line holding the caret. The result is the character index of
    // that line's first character, or -1 when the line does not exist.
    int LineIndex(int line = -1) const { return static_cast<int>(::SendMessageA(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(line), 0)); }
    // Takes a character index, not a line number: pass LineIndex(n) to get the length of line n.
    int LineLength(int charIndex = -1) const {
        return static_cast<int>(::SendMessageA(m_hWnd, EM_LINELENGTH, static_cast<WPARAM>(charIndex), 0));
    }
    int LineFromChar(int charIndex = -1) const {
        return static_cast<int>(::SendMessageA(m_hWnd, EM_LINEFROMCHAR, static_cast<WPARAM>(charIndex), 0));
    }
    // EM_LINESCROLL takes the horizontal character count in wParam and the line count in lParam,
    // so the arguments are sent in the reverse of the parameter order.
    void LineScroll(int lines, int chars = 0) { ::SendMessageA(m_hWnd, EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
    int GetFirstVisibleLine() const { return static_cast<int>(::SendMessageA(m_hWnd, EM_GETFIRSTVISIBLELINE, 0, 0)); }
    // MAKELONG puts `left` in the low word and `right` in the high word, and both flags make the
    // control set the two margins together.
    void SetMargins(UINT left, UINT right) {
        ::SendMessageA(m_hWnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(left, right));
    }
    // The cast to unsigned char keeps a byte above 127 from being sign-extended into wParam. A
    // zero character removes the mask.
    void SetPasswordChar(char ch) { ::SendMessageA(m_hWnd, EM_SETPASSWORDCHAR, static_cast<unsigned char>(ch), 0); }
    void GetRect(LPRECT rect) const { ::SendMessageA(m_hWnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
    void SetRect(LPCRECT rect) { ::SendMessageA(m_hWnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
};
