/*
 * Takes a window's client-area DC on construction and releases it to the same window on
 * destruction.
 */
#include "platform/framework/ClientDC.h"

#include "platform/framework/Wnd.h"

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }
