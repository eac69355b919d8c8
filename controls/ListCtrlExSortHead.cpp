/*
 * Draws the list header's items itself once a column is marked sorted. SetSortImage records the
 * column and direction, turns on owner drawing for that item and repaints. DrawItem then paints
 * the face, the text in the item's own alignment and, for the sorted column only, a two-tone
 * triangle at the right edge. Custom draw answers default, so items that are not owner-drawn paint
 * as usual.
 */
#include "controls/ListCtrlExSortHead.h"

IMPLEMENT_DYNAMIC(CListCtrlExSortHead, CHeaderCtrl)

BEGIN_MESSAGE_MAP(CListCtrlExSortHead, CHeaderCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

CListCtrlExSortHead::CListCtrlExSortHead() = default;
CListCtrlExSortHead::~CListCtrlExSortHead() = default;

// Only the new column's format gains HDF_OWNERDRAW, and the flag is never removed. An item sorted
// earlier therefore keeps coming through DrawItem, which draws it without the arrow because it no
// longer matches m_nSortColumn.
void CListCtrlExSortHead::SetSortImage(int column, BOOL descending) {
    m_nSortColumn = column;
    m_bDescending = descending ? 1 : 0;
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    GetItem(column, &item);
    item.fmt |= HDF_OWNERDRAW;
    SetItem(column, &item);
    Invalidate();
    UpdateWindow();
}

void CListCtrlExSortHead::OnCustomDraw(NMHDR* /*header*/, LRESULT* result) {
    // Items that are not owner-drawn paint as usual.
    *result = CDRF_DODEFAULT;
}

void CListCtrlExSortHead::DrawItem(LPDRAWITEMSTRUCT dis) {
    CDC* dc = CDC::FromHandle(dis->hDC);
    const CRect item(dis->rcItem);
    dc->FillSolidRect(&item, ::GetSysColor(COLOR_BTNFACE));
    // All spacing is a multiple of offset, twice the width of a space. With a 4-pixel space,
    // offset is 8: the text is inset 8 pixels on each side, and a sorted item loses a further 24
    // on the right for the arrow.
    const int offset = dc->GetTextExtent(" ", 1).cx * 2;

    char text[256] = {};
    HDITEMA info{};
    info.mask = HDI_TEXT | HDI_FORMAT;
    info.pszText = text;
    info.cchTextMax = sizeof(text);
    GetItem(static_cast<int>(dis->itemID), &info);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    switch (info.fmt & HDF_JUSTIFYMASK) {
    case HDF_CENTER:
        format |= DT_CENTER;
        break;
    case HDF_RIGHT:
        format |= DT_RIGHT;
        break;
    default:
        format |= DT_LEFT;
        break;
    }

    CRect rc = item;
    // A pressed item shifts its text one pixel right and two down, like a pushed button.
    if (dis->itemState & ODS_SELECTED) {
        rc.left += 1;
        rc.top += 2;
        rc.right += 1;
    }
    const bool sorted = static_cast<int>(dis->itemID) == m_nSortColumn;
    if (sorted) rc.right -= 3 * offset;
    rc.left += offset;
    rc.right -= offset;
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(text, -1, &rc, format);
    dc->SetBkMode(oldMode);

    if (!sorted) return;
    CPen light(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    // With offset 8 and an item ending at x = 100, the arrow spans x 80 to 88 with its tip at x
    // 84, and runs from y 7 down to 8 pixels above the item's bottom.
    const int left = item.right - 5 * offset / 2;
    const int right = item.right - 3 * offset / 2;
    const int mid = (left + right) / 2;
    const int top = offset - 1;
    const int bottom = item.bottom - offset;
    CPen* oldPen = dc->SelectObject(&light);
    if (m_bDescending) {
        // Point at the bottom: light right edge, shadowed left edge and top.
        dc->MoveTo(right, top);
        dc->LineTo(mid, bottom);
        dc->SelectObject(&shadow);
        dc->MoveTo(mid, bottom);
        dc->LineTo(left, top);
        dc->LineTo(right, top);
    } else {
        // Point at the top: shadowed left edge, light base and right edge.
        dc->SelectObject(&shadow);
        dc->MoveTo(mid, top);
        dc->LineTo(left, bottom);
        dc->SelectObject(&light);
        dc->LineTo(right, bottom);
        dc->LineTo(mid, top);
    }
    dc->SelectObject(oldPen);
}
