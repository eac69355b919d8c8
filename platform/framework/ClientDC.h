// CClientDC: the client area of a window (GetDC/ReleaseDC); null = the screen.
#pragma once
#include "platform/framework/DC.h"

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

protected:
    HWND m_hWnd;
};
