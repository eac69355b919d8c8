// CRichEditCtrl: a rich-edit control (RICHEDIT_CLASSA, "RichEdit20A"; the
// library is loaded by AfxInitRichEdit).
#pragma once
#include "platform/framework/Wnd.h"

class CRichEditCtrl : public CWnd {
    DECLARE_DYNAMIC(CRichEditCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // A nonzero sysColor uses the system window colour and ignores color. Returns the previous
    // background colour.
    COLORREF SetBackgroundColor(BOOL sysColor, COLORREF color) {
        return static_cast<COLORREF>(::SendMessageA(m_hWnd, EM_SETBKGNDCOLOR, sysColor, static_cast<LPARAM>(color)));
    }
    // Reads the text from `stream`'s callback; SF_TEXT or SF_RTF (with SFF_SELECTION to replace the selection).
    long StreamIn(int format, EDITSTREAM& stream) {
        return static_cast<long>(::SendMessageA(m_hWnd, EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream)));
    }
    // Writes the contents through the stream's callback in the given format and returns the number
    // of characters written.
    long StreamOut(int format, EDITSTREAM& stream) {
        return static_cast<long>(::SendMessageA(m_hWnd, EM_STREAMOUT, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream)));
    }
    // EM_EXSETSEL takes a CHARRANGE, so positions are longs; start 0 with end -1 selects all text.
    void SetSel(long start, long end) {
        CHARRANGE range{start, end};
        ::SendMessageA(m_hWnd, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }
    // End is the position after the last selected character; with no selection, start equals end
    // at the caret.
    void GetSel(long& start, long& end) const {
        CHARRANGE range{};
        ::SendMessageA(m_hWnd, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        start = range.cpMin;
        end = range.cpMax;
    }
    // With an empty selection, the text is inserted at the caret.
    void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) {
        ::SendMessageA(m_hWnd, EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    void SetReadOnly(BOOL readOnly = TRUE) { ::SendMessageA(m_hWnd, EM_SETREADONLY, readOnly, 0); }
    // A maxChars of 0 sets the control's default limit of 64K characters.
    void LimitText(long maxChars = 0) { ::SendMessageA(m_hWnd, EM_EXLIMITTEXT, 0, maxChars); }
    long GetTextLength() const { return static_cast<long>(::SendMessageA(m_hWnd, WM_GETTEXTLENGTH, 0, 0)); }
    // Sets which notifications the control sends to its parent and returns the previous mask.
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(::SendMessageA(m_hWnd, EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask))); }
    // Fills cbSize itself, so callers need not, and applies the format as the default
    // (SCF_DEFAULT).
    BOOL SetDefaultCharFormat(CHARFORMATA& format) {
        format.cbSize = sizeof(format);
        return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format)));
    }
    void SetOptions(WORD operation, DWORD flags) { ::SendMessageA(m_hWnd, EM_SETOPTIONS, operation, static_cast<LPARAM>(flags)); }
    int GetLineCount() const { return static_cast<int>(::SendMessageA(m_hWnd, EM_GETLINECOUNT, 0, 0)); }
    // The message takes the horizontal character count in wParam and the line count in lParam, the
    // reverse of this method's argument order.
    void LineScroll(int lines, int chars = 0) { ::SendMessageA(m_hWnd, EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
    void HideSelection(BOOL hide, BOOL permanent) { ::SendMessageA(m_hWnd, EM_HIDESELECTION, hide, permanent); }
};
