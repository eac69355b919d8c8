// CWindowDC: the whole window, frame included (GetWindowDC/ReleaseDC).
#pragma once
#include "platform/framework/DC.h"

class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd;
};
