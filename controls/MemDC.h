// An off-screen device context for one paint: everything drawn into it goes
// to the target in one copy when the object goes, so the screen never shows
// a half-drawn picture. The off-screen picture starts at (0, 0): pass a
// client rectangle.
#pragma once
#include "platform/framework/Afx.h"

class CMemDC : public CDC {
public:
    CMemDC(CDC* target, const CRect& rect);
    ~CMemDC() override;
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    CMemDC* operator->() { return this; }
    operator CMemDC*() { return this; }

private:
    CBitmap m_bitmap;
    CBitmap* m_pOldBitmap = nullptr;
    CDC* m_pDC;
    CRect m_rect;
};
