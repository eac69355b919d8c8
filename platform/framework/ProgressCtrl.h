// CProgressCtrl: a progress bar ("msctls_progress32").
#pragma once
#include "platform/framework/Wnd.h"

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)

public:
    // Creates the control from PROGRESS_CLASSA with no window text.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(PROGRESS_CLASSA, nullptr, style, rect, parent, id);
    }
    // MAKELPARAM packs both limits into one LPARAM as 16-bit halves, so limits outside the short
    // range need SetRange32.
    void SetRange(short lower, short upper) { ::SendMessageA(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { ::SendMessageA(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    // With wParam FALSE, PBM_GETRANGE fills both fields of the PBRANGE; its return value is not
    // used.
    void GetRange(int& lower, int& upper) const {
        PBRANGE range{};
        ::SendMessageA(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        lower = range.iLow;
        upper = range.iHigh;
    }
    int GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)); }
    // Returns the position before the move.
    int SetPos(int pos) { return static_cast<int>(::SendMessageA(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0)); }
    // Adds pos to the current position and returns the previous position.
    int OffsetPos(int pos) { return static_cast<int>(::SendMessageA(m_hWnd, PBM_DELTAPOS, static_cast<WPARAM>(pos), 0)); }
    int SetStep(int step) { return static_cast<int>(::SendMessageA(m_hWnd, PBM_SETSTEP, static_cast<WPARAM>(step), 0)); }
    // Advances by the increment last given to SetStep.
    int StepIt() { return static_cast<int>(::SendMessageA(m_hWnd, PBM_STEPIT, 0, 0)); }
    // Both colour setters return the previous colour.
    COLORREF SetBarColor(COLORREF color) { return static_cast<COLORREF>(::SendMessageA(m_hWnd, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(color))); }
    COLORREF SetBkColor(COLORREF color) { return static_cast<COLORREF>(::SendMessageA(m_hWnd, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
};
