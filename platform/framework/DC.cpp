/*
 * Implements CDC, a wrapper that either owns or borrows an HDC, and the drawing helpers built on
 * GDI calls. FromHandle wraps a foreign HDC in a temporary CDC kept in one static map keyed by
 * handle, so the same handle always yields the same wrapper; such wrappers never delete their HDC
 * and are freed by DeleteTempMap only once GDI no longer knows the handle. A CDC filled by Attach,
 * CreateCompatibleDC or CreateDC owns its HDC and deletes it in the destructor or in DeleteDC.
 * Output goes to m_hDC while queries read m_hAttribDC, and both are set to the same handle here.
 */
#include "platform/framework/DC.h"

#include "platform/framework/Wnd.h"

#include <unordered_map>

namespace {
// A function-local static, so the map is built on first use.
std::unordered_map<HDC, CDC*>& TemporaryDcMap() {
    static std::unordered_map<HDC, CDC*> map;
    return map;
}
} // namespace

CDC::~CDC() {
    // A borrowed handle is left alone; for an owned one Detach clears both fields and hands the
    // handle to ::DeleteDC.
    if (m_hDC && !(m_flags & kTemporary)) ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC hdc) {
    if (!hdc) return nullptr;
    auto& map = TemporaryDcMap();
    auto it = map.find(hdc);
    // Repeated lookups of the same HDC return the same wrapper, which the caller must not delete.
    if (it != map.end()) return it->second;
    CDC* dc = new CDC;
    dc->m_hDC = dc->m_hAttribDC = hdc;
    dc->m_flags |= kTemporary;
    map.emplace(hdc, dc);
    return dc;
}

void CDC::DeleteTempMap() {
    auto& map = TemporaryDcMap();
    for (auto it = map.begin(); it != map.end();) {
        // GetObjectType returns 0 once the handle is no longer a GDI object; wrappers of live
        // handles stay cached.
        if (::GetObjectType(it->first) == 0) {
            it->second->m_hDC = it->second->m_hAttribDC = nullptr;
            delete it->second;
            // erase returns the next iterator, which keeps the loop valid while entries are
            // removed.
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

BOOL CDC::Attach(HDC hdc) {
    // A null handle, which is how a failed CreateCompatibleDC or CreateDC shows up here, and an
    // object that already holds a DC both give FALSE.
    if (!hdc || m_hDC) return FALSE;
    m_hDC = m_hAttribDC = hdc;
    return TRUE;
}

HDC CDC::Detach() {
    HDC h = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    return h;
}

BOOL CDC::DeleteDC() {
    // A borrowed DC is never deleted here; the call returns FALSE instead.
    if (!m_hDC || (m_flags & kTemporary)) return FALSE;
    return ::DeleteDC(Detach());
}

// A null source asks GDI for a memory DC compatible with the screen.
BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* initData) {
    return Attach(::CreateDCA(driver, device, output, initData));
}

CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }

CPen* CDC::SelectObject(CPen* pen) {
    // Each typed overload wraps the previously selected handle through its class's FromHandle.
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)));
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object ? object->m_hObject : nullptr));
}
// GDI copies a region into the clip region instead of selecting it, so this returns a region type
// or ERROR, and null removes clipping.
int CDC::SelectObject(CRgn* rgn) {
    return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr);
}
CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}
CPen* CDC::GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
CBrush* CDC::GetCurrentBrush() const {
    return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
}
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
CBitmap* CDC::GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

CPoint CDC::SetViewportOrg(int x, int y) {
    POINT old{};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::GetViewportOrg() const {
    POINT pt{};
    ::GetViewportOrgEx(m_hAttribDC, &pt);
    return pt;
}
CPoint CDC::SetWindowOrg(int x, int y) {
    POINT old{};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
    POINT old{};
    ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
    return old;
}

CPoint CDC::MoveTo(int x, int y) {
    POINT old{};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
}

CPoint CDC::GetCurrentPosition() const {
    POINT pt{};
    ::GetCurrentPositionEx(m_hAttribDC, &pt);
    return pt;
}

// The previous background colour is put back afterwards, so later text output keeps the caller's
// colour.
void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    // An opaque empty text output fills with the background colour without a brush.
    COLORREF old = ::SetBkColor(m_hDC, color);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    // Width and height become RECT edges: x 10 with cx 5 gives left 10 and right 15.
    RECT rc{x, y, x + cx, y + cy};
    FillSolidRect(&rc, color);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    // The top strip is cx-1 wide and the left strip cy-1 tall in topLeft; the other two use a
    // width or height of -1 from x+cx and y+cy, so with x 0 and cx 10 the right strip's RECT runs
    // from left 10 to right 9.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

BOOL CDC::DrawState(CPoint pt, CSize size, HICON icon, UINT flags, HBRUSH brush) {
    // No callback is used: the handle goes in lData and the DST_ type bit is OR-ed into the
    // caller's flags.
    return ::DrawStateA(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(icon), 0, pt.x, pt.y, size.cx, size.cy,
                        flags | DST_ICON);
}

BOOL CDC::DrawState(CPoint pt, CSize size, HBITMAP bitmap, UINT flags, HBRUSH brush) {
    return ::DrawStateA(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, pt.x, pt.y, size.cx, size.cy,
                        flags | DST_BITMAP);
}

BOOL CDC::DrawState(CPoint pt, CSize size, LPCSTR text, UINT flags, BOOL prefixText, int textLen, HBRUSH brush) {
    // A textLen of 0 tells DrawState the string is null-terminated.
    return ::DrawStateA(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(text), static_cast<WPARAM>(textLen), pt.x,
                        pt.y, size.cx, size.cy, flags | (prefixText ? DST_PREFIXTEXT : DST_TEXT));
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
    SIZE size{};
    ::GetTextExtentPoint32A(m_hAttribDC, text, count, &size);
    return size;
}

CSize CDC::GetOutputTextExtent(const CString& text) const {
    SIZE size{};
    ::GetTextExtentPoint32A(m_hDC, text, text.GetLength(), &size);
    return size;
}
