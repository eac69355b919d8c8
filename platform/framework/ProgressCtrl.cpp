/*
 * Registers CProgressCtrl's runtime class, with CWnd as its base.
 */
#include "platform/framework/ProgressCtrl.h"

IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
