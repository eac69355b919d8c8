/*
 * Ties the paint device context to one WM_PAINT pass: BeginPaint on construction, then EndPaint
 * and Detach on destruction.
 */
#include "platform/framework/PaintDC.h"

#include "platform/framework/Wnd.h"

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}
