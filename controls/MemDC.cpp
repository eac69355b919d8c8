/*
 * Buffers one paint off screen. The constructor selects a rectangle-sized bitmap into a memory DC;
 * the destructor copies it to the target and restores the old bitmap.
 */
#include "controls/MemDC.h"

CMemDC::CMemDC(CDC* target, const CRect& rect) : m_pDC(target), m_rect(rect) {
    CreateCompatibleDC(target);
    m_bitmap.CreateCompatibleBitmap(target, rect.Width(), rect.Height());
    m_pOldBitmap = SelectObject(&m_bitmap);
}

CMemDC::~CMemDC() {
    m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
    if (m_pOldBitmap) SelectObject(m_pOldBitmap);
    m_bitmap.DeleteObject();
}
