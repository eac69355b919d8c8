/*
 * Registers CScrollBar's runtime class, with CWnd as its base.
 */
#include "platform/framework/ScrollBar.h"

IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
