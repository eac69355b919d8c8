/*
 * Paints the header control entirely by itself: OnPaint draws a white fill, a one-pixel background
 * strip stretched across the width, and for each column a left edge, a right divider and centred
 * text, all into a CMemDC. Background erasing is suppressed because the paint covers the whole
 * client area. DrawItem is an empty hook called once per column with the paint DC, not the memory
 * DC.
 */
#include "controls/SkinHeaderCtrl.h"

#include <cstring>

#include "controls/MemDC.h"
#include "res/resource.h"

namespace {
// Height in pixels of the header bitmaps; every strip is drawn this tall whatever the client
// height.
constexpr int kBitmapHeight = 17;
}

BEGIN_MESSAGE_MAP(CSkinHeaderCtrl, CHeaderCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSkinHeaderCtrl::CSkinHeaderCtrl() = default;
CSkinHeaderCtrl::~CSkinHeaderCtrl() = default;

void CSkinHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT /*dis*/) {}

BOOL CSkinHeaderCtrl::OnEraseBkgnd(CDC* /*dc*/) {
    // Nothing is erased; OnPaint fills the whole rectangle.
    return FALSE;
}

void CSkinHeaderCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    // The drawing below goes to memDC, not to dc.
    CMemDC memDC(&dc, rect);
    CDC bitmapDC;
    bitmapDC.CreateCompatibleDC(&dc);
    // The white fill shows wherever the 17-pixel strips do not reach.
    memDC.FillSolidRect(&rect, 0xFFFFFF);

    CBitmap back, left, divider;
    back.LoadBitmap(IDB_HEADER_BACK);
    left.LoadBitmap(IDB_HEADER_LEFT);
    divider.LoadBitmap(IDB_HEADER_DIVIDER);

    CBitmap* oldBitmap = bitmapDC.SelectObject(&back);
    // A one-pixel-wide column of the background bitmap is stretched across the whole width,
    // starting one pixel in.
    memDC.StretchBlt(rect.left + 1, 0, rect.Width(), kBitmapHeight, &bitmapDC, 0, 0, 1, kBitmapHeight, SRCCOPY);

    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        HDITEMA item{};
        item.mask = HDI_TEXT | HDI_FORMAT | HDI_ORDER;
        item.pszText = text;
        // One short of the buffer; text[255] is then zeroed so a truncated title still ends.
        item.cchTextMax = 255;
        GetItem(i, &item);
        text[255] = 0;
        CRect itemRect;
        GetItemRect(i, &itemRect);

        // Columns after the first start with a plain gradient strip; only the
        // first has the rounded left edge.
        if (item.iOrder == 0) {
            // iOrder is the display position, so the rounded edge goes to whichever column is
            // shown first after reordering.
            bitmapDC.SelectObject(&left);
            memDC.BitBlt(itemRect.left, itemRect.top, 2, kBitmapHeight, &bitmapDC, 0, 0, SRCCOPY);
        } else {
            bitmapDC.SelectObject(&back);
            memDC.BitBlt(itemRect.left + 1, itemRect.top, 1, kBitmapHeight, &bitmapDC, 0, 0, SRCCOPY);
        }
        bitmapDC.SelectObject(&divider);
        // The two-pixel divider is drawn from the top of the control, not from itemRect.top.
        memDC.BitBlt(itemRect.right - 2, 0, 2, kBitmapHeight, &bitmapDC, 0, 0, SRCCOPY);

        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_HEADER;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemID = static_cast<UINT>(i);
        dis.hwndItem = m_hWnd;
        // The hook gets the screen DC, not memDC.
        dis.hDC = dc.GetSafeHdc();
        dis.rcItem = itemRect;
        DrawItem(&dis);

        // A positive lfHeight asks for a 13-pixel cell height; the font is created and deleted
        // once per column.
        LOGFONTA lf{};
        lf.lfHeight = 13;
        std::strcpy(lf.lfFaceName, "宋体");
        CFont font;
        font.CreateFontIndirect(&lf);
        CFont* oldFont = memDC.SelectObject(&font);
        memDC.SetBkMode(TRANSPARENT);
        CRect textRect = itemRect;
        // Two pixels inside the column; a title too wide ends in an ellipsis, and & shows as
        // written.
        textRect.DeflateRect(2, 2);
        memDC.DrawText(text, -1, &textRect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        // The old font goes back before the new one is deleted.
        memDC.SelectObject(oldFont);
        font.DeleteObject();
    }
    // The original bitmap goes back before the loaded bitmaps are destroyed.
    bitmapDC.SelectObject(oldBitmap);
}
