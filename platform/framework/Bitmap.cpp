/*
 * Loads bitmaps from the resource module and makes ones compatible with a device context,
 * attaching each new handle to the wrapper.
 */
#include "platform/framework/Bitmap.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/framework/DC.h"

BOOL CBitmap::LoadBitmap(UINT id) { return Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id))); }

BOOL CBitmap::LoadBitmap(LPCSTR name) { return Attach(::LoadBitmapA(AfxGetResourceHandle(), name)); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    // A null dc creates nothing and gives FALSE.
    return dc ? Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height)) : FALSE;
}
