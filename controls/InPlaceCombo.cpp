/*
 * Runs the one in-place drop-down editor for a list cell. StartEdit stores the cell, the entries
 * and the earlier text, then creates the window, and OnCreate fills it from the stored entries and
 * takes focus. Enter, Escape and closing the drop-down each hand focus back to the parent. Losing
 * focus is what ends the edit: OnKillFocus sends the chosen text, or the earlier text after
 * Escape, through ctl::SendEndEdit and then posts WM_CLOSE. The object outlives its window and is
 * reused until DeleteInstance.
 */
#include "controls/InPlaceCombo.h"

#include "controls/EndEditNotify.h"

CInPlaceCombo* CInPlaceCombo::s_pInstance = nullptr;

BEGIN_MESSAGE_MAP(CInPlaceCombo, CComboBox)
    ON_WM_CREATE()
    ON_WM_KILLFOCUS()
    ON_WM_CHAR()
    ON_CONTROL_REFLECT(CBN_CLOSEUP, OnCloseUp)
END_MESSAGE_MAP()

CInPlaceCombo::CInPlaceCombo() = default;

CInPlaceCombo::~CInPlaceCombo() {
    if (m_hWnd && ::IsWindow(m_hWnd)) SendMessage(WM_CLOSE);
}

CInPlaceCombo* CInPlaceCombo::GetInstance() {
    if (!s_pInstance) s_pInstance = new CInPlaceCombo;
    return s_pInstance;
}

void CInPlaceCombo::DeleteInstance() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

BOOL CInPlaceCombo::StartEdit(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
                              const CStringList& items, const CString& text, int index) {
    m_nRow = row;
    m_nColumn = column;
    m_bEscape = FALSE;
    m_items = items;
    // The text the cell had: the given one, or the entry given by index
    // (read from the entries handed in, which exist before the window does).
    if (index == -1) {
        m_strPrevious = text;
    } else {
        POSITION pos = m_items.FindIndex(index);
        m_strPrevious = pos ? m_items.GetAt(pos) : CString();
    }
    BOOL result = TRUE;
    // Only a new window runs OnCreate, which loads m_items; an existing window keeps the entries
    // it already holds.
    if (!m_hWnd || !::IsWindow(m_hWnd)) result = Create(style, rect, parent, id);
    if (!result) return FALSE;
    // Example: index 2 with five entries selects entry 2, while index -1 falls through to
    // SelectString, which picks the first entry that starts with text.
    if (index >= 0 && index < GetCount())
        SetCurSel(index);
    else
        SelectString(0, text);
    return result;
}

int CInPlaceCombo::OnCreate(LPCREATESTRUCT cs) {
    if (CComboBox::OnCreate(cs) == -1) return -1;
    if (CWnd* parent = GetParent()) {
        if (CFont* font = parent->GetFont()) SetFont(font);
    }
    SetFocus();
    ResetContent();
    for (POSITION pos = m_items.GetHeadPosition(); pos;) AddString(m_items.GetNext(pos));
    return 0;
}

BOOL CInPlaceCombo::PreTranslateMessage(MSG* msg) {
    // Enter and Escape end the edit here rather than close the dialog.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        ::TranslateMessage(msg);
        ::DispatchMessageA(msg);
        // The key has already been dispatched to this control here, so TRUE keeps the dialog's own
        // key handling from acting on it as well.
        return TRUE;
    }
    return CComboBox::PreTranslateMessage(msg);
}

void CInPlaceCombo::OnChar(UINT ch, UINT /*repeat*/, UINT /*flags*/) {
    // This is set before SetFocus below, because SetFocus runs OnKillFocus, which then reports
    // m_strPrevious instead of the typed text.
    if (ch == VK_ESCAPE) m_bEscape = TRUE;
    if (ch == VK_ESCAPE || ch == VK_RETURN) {
        if (CWnd* parent = GetParent()) parent->SetFocus();
        return;
    }
    Default();
}

void CInPlaceCombo::OnCloseUp() {
    if (CWnd* parent = GetParent()) parent->SetFocus();
}

void CInPlaceCombo::OnKillFocus(CWnd* newWnd) {
    CComboBox::OnKillFocus(newWnd);
    CString text;
    if (m_bEscape)
        text = m_strPrevious;
    else
        GetWindowText(text);
    ctl::SendEndEdit(this, m_nRow, m_nColumn, text);
    // The close is posted rather than sent, so the window closes only after this handler and the
    // end-edit notification have returned.
    PostMessage(WM_CLOSE);
}
