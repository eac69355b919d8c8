/*
 * Implements the CListCtrl members that are too long for the header. The convenience overloads
 * fill a zero-initialized LVITEMA or LVCOLUMNA on the stack and pass it to the pointer-taking
 * overloads, which send the matching LVM_ message to m_hWnd. The control reads only the fields
 * named in the mask, so the other fields stay zero. Text comes back either into a caller's buffer
 * or into a buffer that grows until the text fits. Selected rows are walked with a cursor that
 * holds the row index plus one.
 */
#include "platform/framework/ListCtrl.h"

#include "platform/framework/HeaderCtrl.h"
#include "platform/framework/ImageList.h"

#include <vector>

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

int CListCtrl::InsertItem(int index, LPCSTR text) { return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0); }

int CListCtrl::InsertItem(int index, LPCSTR text, int image) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0);
}

// Row insertion leaves iSubItem at 0. The pointer overload returns the new row's index, or -1 when
// the control refuses the row.
int CListCtrl::InsertItem(UINT mask, int index, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM lParam) {
    LVITEMA item{};
    item.mask = mask;
    item.iItem = index;
    item.pszText = const_cast<LPSTR>(text);
    item.state = state;
    item.stateMask = stateMask;
    item.iImage = image;
    item.lParam = lParam;
    return InsertItem(&item);
}

BOOL CListCtrl::SetItem(int index, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask,
                        LPARAM lParam) {
    LVITEMA item{};
    item.mask = mask;
    item.iItem = index;
    item.iSubItem = subItem;
    item.pszText = const_cast<LPSTR>(text);
    item.iImage = image;
    item.state = state;
    item.stateMask = stateMask;
    item.lParam = lParam;
    return SetItem(&item);
}

// LVM_SETITEMTEXTA takes the row in wParam and reads only iSubItem and pszText, so no mask is
// filled in.
BOOL CListCtrl::SetItemText(int index, int subItem, LPCSTR text) {
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const {
    // The control does not tell the length: grow until the text fits.
    std::vector<char> buf(256);
    // A truncated copy fills buf.size() - 1 characters, so a count that reaches that may hide more
    // text. For a 300-character text, 256 bytes give n = 255 and the buffer grows to 1024; the
    // second pass returns n = 300. The sizes run 256, 1024, 4096, 16384, 65536, and at 65536 the
    // text is returned as copied.
    for (;;) {
        LVITEMA item{};
        item.iSubItem = subItem;
        item.pszText = buf.data();
        item.cchTextMax = static_cast<int>(buf.size());
        int n = static_cast<int>(
            ::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
        if (n < static_cast<int>(buf.size()) - 1 || buf.size() >= 65536) return CString(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
}

// Returns the number of characters copied, without the terminator. length counts the whole buffer.
int CListCtrl::GetItemText(int index, int subItem, LPSTR buffer, int length) const {
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = buffer;
    item.cchTextMax = length;
    return static_cast<int>(::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    return SetItemState(index, &item);
}

// Goes through SetItem with only LVIF_PARAM in the mask, so the null text and the zero image are
// not read.
BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
    return SetItem(index, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    GetItem(&item);
    return static_cast<DWORD_PTR>(item.lParam);
}

// pos is the row index plus one, so 0 marks the end: GetNextItem returns -1 when no selected row
// follows, and that becomes 0. With rows 2 and 5 selected, the first position is 3. This call then
// returns 2 and sets pos to 6; the next call returns 5 and sets pos to 0. Passing 0 again starts
// over from the first selected row.
int CListCtrl::GetNextSelectedItem(UINT_PTR& pos) const {
    int index = static_cast<int>(pos) - 1;
    pos = static_cast<UINT_PTR>(GetNextItem(index, LVNI_SELECTED) + 1);
    return index;
}

// The control reads the wanted portion (LVIR_BOUNDS, LVIR_ICON ...) from rect->left before it
// overwrites the rectangle, so rect must not be null.
BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}

// LVM_GETSUBITEMRECT takes the subitem in top and the portion in left as input, then fills the
// whole rectangle.
BOOL CListCtrl::GetSubItemRect(int index, int subItem, int area, CRect& rect) const {
    rect.top = subItem;
    rect.left = area;
    return static_cast<BOOL>(
        ::SendMessageA(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect))));
}

int CListCtrl::HitTest(CPoint pt, UINT* flags) const {
    LVHITTESTINFO info{};
    info.pt = pt;
    int index = HitTest(&info);
    if (flags) *flags = info.flags;
    return index;
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int subItem) {
    LVCOLUMNA info{};
    info.mask = LVCF_FMT | LVCF_TEXT;
    info.fmt = format;
    info.pszText = const_cast<LPSTR>(heading);
    // A width or subItem of -1 stays out of the mask, so the control does not read that field.
    if (width != -1) {
        info.mask |= LVCF_WIDTH;
        info.cx = width;
    }
    if (subItem != -1) {
        info.mask |= LVCF_SUBITEM;
        info.iSubItem = subItem;
    }
    return InsertColumn(column, &info);
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
    return static_cast<CHeaderCtrl*>(FromHandle(reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0))));
}

// Returns the list previously set for this kind, wrapped by CImageList::FromHandle. A null list
// sends a null handle.
CImageList* CListCtrl::SetImageList(CImageList* list, int kind) {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        ::SendMessageA(m_hWnd, LVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr))));
}

CImageList* CListCtrl::GetImageList(int kind) const {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(::SendMessageA(m_hWnd, LVM_GETIMAGELIST, static_cast<WPARAM>(kind), 0)));
}
