/*
 * Wraps common-controls image lists using two handle maps. The permanent map records the object
 * that owns a list and is filled by Attach and emptied by Detach. The temporary map holds wrappers
 * that FromHandle makes for lists no object owns. Each Create overload attaches what the API
 * returns, so a failed creation returns FALSE and leaves the object empty. DeleteImageList
 * destroys a list only for the registered owner, and the draw and add members pass m_hImageList
 * straight to the API.
 */
#include "platform/framework/ImageList.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/framework/Bitmap.h"
#include "platform/framework/DC.h"

#include <unordered_map>

namespace {
std::unordered_map<HIMAGELIST, CImageList*>& TemporaryImageListMap() {
    static std::unordered_map<HIMAGELIST, CImageList*> map;
    return map;
}
// Image lists the framework's objects own; a handle the controls hand back is
// wrapped only when no object owns it.
std::unordered_map<HIMAGELIST, CImageList*>& PermanentImageListMap() {
    static std::unordered_map<HIMAGELIST, CImageList*> map;
    return map;
}
} // namespace

CImageList::~CImageList() { DeleteImageList(); }

// Lookup order: the registered owner, then an existing temporary wrapper, then a new one. A null
// handle gives null. New wrappers are never freed, because DeleteTempMap does nothing.
CImageList* CImageList::FromHandle(HIMAGELIST list) {
    if (!list) return nullptr;
    auto pit = PermanentImageListMap().find(list);
    if (pit != PermanentImageListMap().end()) return pit->second;
    auto& map = TemporaryImageListMap();
    auto it = map.find(list);
    if (it != map.end()) return it->second;
    CImageList* obj = new CImageList;
    obj->m_hImageList = list;
    map.emplace(list, obj);
    return obj;
}

void CImageList::DeleteTempMap() {
    // An image-list handle cannot be tested for life without touching freed
    // memory; the few wrappers stay (one per list the controls ever handed out).
}

BOOL CImageList::Attach(HIMAGELIST list) {
    // An object holds one list at a time: it must be detached or deleted before another list is
    // attached.
    if (!list || m_hImageList) return FALSE;
    m_hImageList = list;
    // Assignment replaces any earlier entry for the same handle, so the latest object to attach it
    // counts as the owner.
    PermanentImageListMap()[list] = this;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST h = m_hImageList;
    if (h) {
        auto it = PermanentImageListMap().find(h);
        // The entry is removed only when this object is the one registered, so detaching another
        // object that shares the handle leaves the owner's entry in place.
        if (it != PermanentImageListMap().end() && it->second == this) PermanentImageListMap().erase(it);
    }
    m_hImageList = nullptr;
    return h;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    auto it = PermanentImageListMap().find(m_hImageList);
    // A temporary wrapper, or an object whose entry another Attach replaced, forgets the handle
    // without destroying the list.
    if (it == PermanentImageListMap().end() || it->second != this) {
        m_hImageList = nullptr;  // a temporary wrapper owns nothing
        return FALSE;
    }
    // Detach removes the map entry before the list is destroyed, so FromHandle can no longer
    // return this object for the dead handle.
    return ImageList_Destroy(Detach());
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask) {
    // MAKEINTRESOURCEA turns the numeric id into the name form that the LPCSTR overload loads.
    return Create(MAKEINTRESOURCEA(bitmapId), cx, grow, mask);
}

BOOL CImageList::Create(LPCSTR bitmapName, int cx, int grow, COLORREF mask) {
    // The bitmap is taken from the module that AfxGetResourceHandle returns and is loaded as a DIB
    // section.
    return Attach(ImageList_LoadImageA(AfxGetResourceHandle(), bitmapName, cx, grow, mask, IMAGE_BITMAP,
                                       LR_CREATEDIBSECTION));
}

int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
    // A null CBitmap passes a null handle. ImageList_Add returns the index of the first image
    // added, or -1.
    return ImageList_Add(m_hImageList, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr,
                         mask ? static_cast<HBITMAP>(mask->m_hObject) : nullptr);
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
    // Pixels of colour `mask` become transparent in the added images.
    return ImageList_AddMasked(m_hImageList, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr, mask);
}

BOOL CImageList::Replace(int index, CBitmap* bitmap, CBitmap* mask) {
    return ImageList_Replace(m_hImageList, index, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr,
                             mask ? static_cast<HBITMAP>(mask->m_hObject) : nullptr);
}

BOOL CImageList::Draw(CDC* dc, int image, POINT pt, UINT style) {
    // `dc` is dereferenced without a check, so it must not be null.
    return ImageList_Draw(m_hImageList, image, dc->m_hDC, pt.x, pt.y, style);
}

BOOL CImageList::DrawEx(CDC* dc, int image, POINT pt, SIZE size, COLORREF background, COLORREF foreground,
                        UINT style) {
    return ImageList_DrawEx(m_hImageList, image, dc->m_hDC, pt.x, pt.y, size.cx, size.cy, background, foreground,
                            style);
}
