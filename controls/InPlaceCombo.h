// An in-place combo box that edits one cell of the found-files list and
// reports the result to its parent with an end-of-label-edit notification.
// One object serves the whole process; GetInstance makes it on first use.
#pragma once
#include "platform/framework/Afx.h"

class CInPlaceCombo : public CComboBox {
public:
    static CInPlaceCombo* GetInstance();
    static void DeleteInstance();
    ~CInPlaceCombo() override;

    // Records the cell and the entries, creates the combo window unless it
    // exists (then row, column and texts change, the window stays), and
    // selects entry `index`, or the entry that `text` starts when index is
    // out of range. Returns the creation result (1 when the window existed).
    BOOL StartEdit(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
                   const CStringList& items, const CString& text, int index);

    BOOL PreTranslateMessage(MSG* msg) override;

    int GetRow() const { return m_nRow; }
    int GetColumn() const { return m_nColumn; }
    const CString& GetPreviousText() const { return m_strPrevious; }

protected:
    CInPlaceCombo();

    int OnCreate(LPCREATESTRUCT cs);
    void OnKillFocus(CWnd* newWnd);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnCloseUp();

    int m_nRow = -1;
    int m_nColumn = -1;
    CString m_strPrevious;
    CStringList m_items;
    BOOL m_bEscape = FALSE;

    DECLARE_MESSAGE_MAP()

private:
    static CInPlaceCombo* s_pInstance;
};
