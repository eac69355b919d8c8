// CBitmap: a GDI bitmap, loaded from the resource module or created.
#pragma once
#include "platform/framework/GdiObject.h"

class CDC;

class CBitmap : public CGdiObject {
public:
    // Gives a temporary wrapper for the handle, which stays valid while the handle exists and is
    // never deleted by the caller.
    static CBitmap* FromHandle(HBITMAP bitmap) { return FromHandleAs<CBitmap>(bitmap); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCSTR name);
    // A null module loads the system's OEM bitmaps, so id is an OBM_ value.
    BOOL LoadOEMBitmap(UINT id) { return Attach(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(id))); }
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
        return Attach(::CreateBitmap(width, height, planes, bitsPerPixel, bits));
    }
    BOOL CreateBitmapIndirect(LPBITMAP bitmap) { return Attach(::CreateBitmapIndirect(bitmap)); }
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    // Fills a BITMAP with the size, planes and bit depth through GetObject, and returns the bytes
    // written, zero on failure.
    int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
    // count is cast to LONG for the system call, and the result back to DWORD.
    DWORD GetBitmapBits(DWORD count, LPVOID bits) const {
        return static_cast<DWORD>(::GetBitmapBits(static_cast<HBITMAP>(m_hObject), static_cast<LONG>(count), bits));
    }
    DWORD SetBitmapBits(DWORD count, const void* bits) {
        return static_cast<DWORD>(::SetBitmapBits(static_cast<HBITMAP>(m_hObject), count, bits));
    }
};
