// CImageList: a common-controls image list (destroyed with the object unless
// detached).
#pragma once
#include "platform/framework/AfxWin32.h"
#include "platform/framework/Point.h"

// Owns at most one HIMAGELIST and destroys it in the destructor. Copying is deleted so that two
// objects cannot destroy the same list.
class CImageList {
public:
    CImageList() = default;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    virtual ~CImageList();

    // Null when the object is empty. Writing it directly bypasses the owner map that Attach and
    // Detach keep.
    HIMAGELIST m_hImageList = nullptr;

    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    // The returned object stays in a map, so callers must not delete it.
    static CImageList* FromHandle(HIMAGELIST list);
    static void DeleteTempMap();
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
    BOOL DeleteImageList();

    // `flags` picks the colour depth and mask (ILC_ values). `initial` is the starting capacity
    // and `grow` the number of slots added each time it fills.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // From a bitmap resource of images `cx` wide side by side; `mask` is the
    // transparent colour (CLR_NONE for none).
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    BOOL Create(LPCSTR bitmapName, int cx, int grow, COLORREF mask);

    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    int Add(CBitmap* bitmap, CBitmap* mask);
    int Add(CBitmap* bitmap, COLORREF mask);
    // An index of -1 appends the icon. The list keeps its own copy, so the caller still owns
    // `icon`.
    int Add(HICON icon) { return ImageList_ReplaceIcon(m_hImageList, -1, icon); }
    // An index of -1 removes every image.
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    BOOL Replace(int index, CBitmap* bitmap, CBitmap* mask);
    int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
    // Returns a new icon, which the caller must release with DestroyIcon.
    HICON ExtractIcon(int index) { return ImageList_ExtractIcon(nullptr, m_hImageList, index); }
    COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(m_hImageList, color); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    BOOL GetImageInfo(int index, IMAGEINFO* info) const { return ImageList_GetImageInfo(m_hImageList, index, info); }
    BOOL SetOverlayImage(int image, int overlay) { return ImageList_SetOverlayImage(m_hImageList, image, overlay); }
    BOOL GetIconSize(int* cx, int* cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy); }

    // `dc` must not be null; `pt` is the top-left corner of the drawn image.
    BOOL Draw(CDC* dc, int image, POINT pt, UINT style);
    BOOL DrawEx(CDC* dc, int image, POINT pt, SIZE size, COLORREF background, COLORREF foreground, UINT style);
    BOOL DrawIndirect(IMAGELISTDRAWPARAMS* params) { return ImageList_DrawIndirect(params); }
};
