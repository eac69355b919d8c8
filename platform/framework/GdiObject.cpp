#include "platform/framework/GdiObject.h"

#include <unordered_map>

namespace {
std::unordered_map<HGDIOBJ, CGdiObject*>& TemporaryGdiMap() {
    static std::unordered_map<HGDIOBJ, CGdiObject*> map;
    return map;
}
// Objects that own their handle; FromHandle answers with them first. Stock
// objects may be attached by several objects: the first one answers.
std::unordered_map<HGDIOBJ, CGdiObject*>& PermanentGdiMap() {
    static std::unordered_map<HGDIOBJ, CGdiObject*> map;
    return map;
}
} // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* CGdiObject::FromHandleImpl(HGDIOBJ handle, CGdiObject* (*make)()) {
    if (!handle) return nullptr;
    auto pit = PermanentGdiMap().find(handle);
    if (pit != PermanentGdiMap().end()) return pit->second;
    auto& map = TemporaryGdiMap();
    auto it = map.find(handle);
    if (it != map.end()) return it->second;
    CGdiObject* obj = make();
    obj->m_hObject = handle;
    map.emplace(handle, obj);
    return obj;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle) {
    return FromHandleImpl(handle, [] { return new CGdiObject; });
}

void CGdiObject::DeleteTempMap() {
    auto& map = TemporaryGdiMap();
    for (auto it = map.begin(); it != map.end();) {
        if (::GetObjectType(it->first) == 0) {
            it->second->m_hObject = nullptr;  // never delete a handle we do not own
            delete it->second;
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

BOOL CGdiObject::Attach(HGDIOBJ handle) {
    if (!handle || m_hObject) return FALSE;
    m_hObject = handle;
    PermanentGdiMap().emplace(handle, this);
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    if (h) {
        auto it = PermanentGdiMap().find(h);
        if (it != PermanentGdiMap().end() && it->second == this) PermanentGdiMap().erase(it);
    }
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    // A temporary wrapper never deletes the handle it wraps.
    auto& map = TemporaryGdiMap();
    auto it = map.find(m_hObject);
    if (it != map.end() && it->second == this) return FALSE;
    BOOL ok = ::DeleteObject(Detach());
    return ok;
}

int CGdiObject::GetObject(int count, LPVOID buffer) const { return ::GetObjectA(m_hObject, count, buffer); }

BOOL CGdiObject::CreateStockObject(int index) {
    // Stock objects are never deleted; DeleteObject on them is harmless.
    return Attach(::GetStockObject(index));
}
