/*
 * Registers the rich-edit runtime class, and creates the control only after AfxInitRichEdit has
 * succeeded, returning FALSE otherwise.
 */
#include "platform/framework/RichEditCtrl.h"

#include "platform/framework/AfxGlobals.h"

IMPLEMENT_DYNAMIC(CRichEditCtrl, CWnd)

BOOL CRichEditCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    if (!AfxInitRichEdit()) return FALSE;
    return CWnd::Create(RICHEDIT_CLASSA, nullptr, style, rect, parent, id);
}
