/*
 * Maps HMENU handles to CMenu objects in two process-wide maps. The permanent map holds objects
 * that own their handle through Attach. The temporary map holds wrappers that FromHandle allocates
 * on demand, and DeleteTempMap frees them once their handle is no longer a menu. DestroyMenu
 * destroys a handle only for the object registered as its owner. TrackPopupMenu records the
 * tracked menu per thread so that FindPopupMenuFromID can search it, then the window's menu bar,
 * for the bound menu holding an item id.
 */
#include "platform/framework/Menu.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/framework/Bitmap.h"
#include "platform/framework/Wnd.h"

#include <unordered_map>

namespace {
std::unordered_map<HMENU, CMenu*>& PermanentMenuMap() {
    static std::unordered_map<HMENU, CMenu*> map;
    return map;
}
std::unordered_map<HMENU, CMenu*>& TemporaryMenuMap() {
    static std::unordered_map<HMENU, CMenu*> map;
    return map;
}
// The pop-up menu being tracked, where WM_MEASUREITEM looks for its item.
thread_local HMENU t_trackingMenu = nullptr;

// Depth-first search that stops below 16 levels of nesting. A plain item whose id matches ends the
// search, returning the owning menu's permanent object or null if that menu is not bound.
CMenu* FindInMenu(HMENU menu, UINT id, int depth) {
    if (!menu || depth > 16) return nullptr;
    int n = ::GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        HMENU sub = ::GetSubMenu(menu, i);
        if (sub) {
            // A pop-up item's measure request carries the pop-up handle as its id.
            if (reinterpret_cast<UINT_PTR>(sub) == id) {
                if (CMenu* m = CMenu::FromHandlePermanent(menu)) return m;
            }
            if (CMenu* m = FindInMenu(sub, id, depth + 1)) return m;
        } else if (::GetMenuItemID(menu, i) == id) {
            return CMenu::FromHandlePermanent(menu);
        }
    }
    return nullptr;
}
} // namespace

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandlePermanent(HMENU menu) {
    if (!menu) return nullptr;
    auto it = PermanentMenuMap().find(menu);
    return it == PermanentMenuMap().end() ? nullptr : it->second;
}

// Temporary wrappers are reused for the same handle. They stay alive only until DeleteTempMap
// finds the handle invalid, so callers must not delete them or keep them past that point.
CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu) return nullptr;
    if (CMenu* m = FromHandlePermanent(menu)) return m;
    auto& temp = TemporaryMenuMap();
    auto it = temp.find(menu);
    if (it != temp.end()) return it->second;
    CMenu* m = new CMenu;
    m->m_hMenu = menu;
    temp.emplace(menu, m);
    return m;
}

void CMenu::DeleteTempMap() {
    auto& temp = TemporaryMenuMap();
    for (auto it = temp.begin(); it != temp.end();) {
        // m_hMenu is cleared before delete so that the destructor's DestroyMenu returns at once
        // instead of touching the handle.
        if (!::IsMenu(it->first)) {
            it->second->m_hMenu = nullptr;
            delete it->second;
            it = temp.erase(it);
        } else {
            ++it;
        }
    }
}

CMenu* CMenu::FindPopupMenuFromID(CWnd* wnd, UINT id) {
    if (CMenu* m = FindInMenu(t_trackingMenu, id, 0)) return m;
    if (wnd) {
        if (CMenu* m = FindInMenu(::GetMenu(wnd->m_hWnd), id, 0)) return m;
    }
    return nullptr;
}

// Fails on a null handle, when this object already holds one, or when another object already owns
// the handle.
BOOL CMenu::Attach(HMENU menu) {
    if (!menu || m_hMenu) return FALSE;
    auto& map = PermanentMenuMap();
    if (map.count(menu)) return FALSE;
    map.emplace(menu, this);
    m_hMenu = menu;
    return TRUE;
}

// Unregisters the handle only when this object is its registered owner. The handle is returned
// without being destroyed.
HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    if (h) {
        auto it = PermanentMenuMap().find(h);
        if (it != PermanentMenuMap().end() && it->second == this) PermanentMenuMap().erase(it);
    }
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::LoadMenu(UINT id) { return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id))); }
BOOL CMenu::LoadMenu(LPCSTR name) { return Attach(::LoadMenuA(AfxGetResourceHandle(), name)); }

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    // Only a menu this object owns: a temporary wrapper never destroys.
    if (FromHandlePermanent(m_hMenu) != this) {
        m_hMenu = nullptr;
        return FALSE;
    }
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const {
    // The first call, with no buffer, returns the length without the terminator. The second call
    // passes n + 1 so the terminator fits.
    int n = ::GetMenuStringA(m_hMenu, id, nullptr, 0, flags);
    ::GetMenuStringA(m_hMenu, id, text.GetBuffer(n), n + 1, flags);
    text.ReleaseBuffer();
    return text.GetLength();
}

BOOL CMenu::SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked) {
    return ::SetMenuItemBitmaps(m_hMenu, position, flags,
                                unchecked ? static_cast<HBITMAP>(unchecked->m_hObject) : nullptr,
                                checked ? static_cast<HBITMAP>(checked->m_hObject) : nullptr);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, LPCRECT rect) {
    // The previous value is saved and put back so that a popup tracked from inside another
    // tracking loop on the same thread restores the outer menu. The value stays set during the
    // modal loop in which WM_MEASUREITEM arrives.
    HMENU saved = t_trackingMenu;
    t_trackingMenu = m_hMenu;
    BOOL result = ::TrackPopupMenu(m_hMenu, flags, x, y, 0, wnd ? wnd->m_hWnd : nullptr, rect);
    t_trackingMenu = saved;
    return result;
}

// These default handlers do nothing. Derived menus that draw their own items override both.
void CMenu::DrawItem(LPDRAWITEMSTRUCT) {}
void CMenu::MeasureItem(LPMEASUREITEMSTRUCT) {}
