/*
 * Makes a pattern brush from a CBitmap's handle; a null bitmap makes no brush and gives FALSE.
 */
#include "platform/framework/Brush.h"

#include "platform/framework/Bitmap.h"

CBrush::CBrush(CBitmap* bitmap) { CreatePatternBrush(bitmap); }

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
    return bitmap ? Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->m_hObject))) : FALSE;
}
