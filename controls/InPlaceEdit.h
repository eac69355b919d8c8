// An in-place edit that edits one cell of the found-files list and reports
// the result to its parent with an end-of-label-edit notification. One
// object serves the whole process; GetInstance makes it on first use.
#pragma once
#include "platform/framework/Afx.h"

class CInPlaceEdit : public CEdit {
public:
    static CInPlaceEdit* GetInstance();
    static void DeleteInstance();
    ~CInPlaceEdit() override;

    // Records the cell, the characters the edit accepts (empty: any) and the
    // initial text, and creates the edit window unless it exists. Returns 1
    // when the window existed, else the creation result.
    BOOL StartEdit(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
                   const CString& validChars, const CString& text);

    BOOL PreTranslateMessage(MSG* msg) override;

    int GetRow() const { return m_nRow; }
    int GetColumn() const { return m_nColumn; }

protected:
    CInPlaceEdit();

    int OnCreate(LPCREATESTRUCT cs);
    void OnKillFocus(CWnd* newWnd);
    void OnChar(UINT ch, UINT repeat, UINT flags);
    LRESULT OnPaste(WPARAM wParam, LPARAM lParam);

    int m_nRow = -1;
    int m_nColumn = -1;
    CString m_strValidChars;
    CString m_strInitialText;
    BOOL m_bEscape = FALSE;

    DECLARE_MESSAGE_MAP()

private:
    bool IsValid(char ch) const;
    static CInPlaceEdit* s_pInstance;
};
