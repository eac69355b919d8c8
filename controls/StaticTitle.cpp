/*
 * Only validates the area through its paint context; draws nothing.
 */
#include "controls/StaticTitle.h"

BEGIN_MESSAGE_MAP(CStaticTitle, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CStaticTitle::OnPaint() { CPaintDC dc(this); }
