// CPaintDC: the device context of a WM_PAINT handler (BeginPaint/EndPaint).
#pragma once
#include "platform/framework/DC.h"

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd;
};
