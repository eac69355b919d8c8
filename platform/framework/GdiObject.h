// CGdiObject: owner of one GDI handle (deleted with the object unless
// detached). FromHandle gives a temporary wrapper that never deletes the handle.
#pragma once
#include "platform/framework/AfxWin32.h"

class CGdiObject {
public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject();

    HGDIOBJ m_hObject = nullptr;

    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }

    static CGdiObject* FromHandle(HGDIOBJ handle);
    static void DeleteTempMap();
    BOOL Attach(HGDIOBJ handle);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int count, LPVOID buffer) const;
    UINT GetObjectType() const { return static_cast<UINT>(::GetObjectType(m_hObject)); }
    BOOL CreateStockObject(int index);
    BOOL UnrealizeObject() { return ::UnrealizeObject(m_hObject); }

protected:
    // Temporary wrappers of each kind share one map; the kinds add no data, so
    // one wrapper serves any of them.
    template <class T>
    static T* FromHandleAs(HGDIOBJ handle) {
        return static_cast<T*>(FromHandleImpl(handle, [] { return static_cast<CGdiObject*>(new T); }));
    }

private:
    static CGdiObject* FromHandleImpl(HGDIOBJ handle, CGdiObject* (*make)());
};
