#include "controls/SkinListCtrl.h"

#include "controls/MemDC.h"

uint8_t CSkinListCtrl::s_bRowSelected = 0;

BEGIN_MESSAGE_MAP(CSkinListCtrl, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_NCCALCSIZE()
END_MESSAGE_MAP()

CSkinListCtrl::CSkinListCtrl() : m_clrSelText(0xFFFFFF), m_clrSelBack(0x800000) {}

CSkinListCtrl::~CSkinListCtrl() = default;

void CSkinListCtrl::PreSubclassWindow() {
    HWND header = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    if (header && !m_SkinHeaderCtrl.m_hWnd) m_SkinHeaderCtrl.SubclassWindow(header);
    CListCtrl::PreSubclassWindow();
}

void CSkinListCtrl::OnCustomDraw(NMHDR* nmhdr, LRESULT* result) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(nmhdr);
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    case CDDS_ITEMPREPAINT:
        // The control would draw a selected row in the system highlight;
        // unselected for the length of its paint, it takes our colours.
        s_bRowSelected = GetItemState(row, LVIS_SELECTED) != 0 ? 1 : 0;
        if (s_bRowSelected) {
            cd->clrText = m_clrSelText;
            cd->clrTextBk = m_clrSelBack;
            SetItemState(row, 0, LVIS_SELECTED);
            // Some list implementations take the row's state from the
            // notification itself rather than asking the row again.
            cd->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
        }
        *result = CDRF_NOTIFYPOSTPAINT;
        return;
    case CDDS_ITEMPOSTPAINT:
        if (s_bRowSelected) SetItemState(row, 0xFF, LVIS_SELECTED);
        *result = CDRF_DODEFAULT;
        return;
    default:
        *result = CDRF_DODEFAULT;
        return;
    }
}

void CSkinListCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMemDC memDC(&dc, client);

    // The header is a child window: painting over it would make it flicker.
    if (CWnd* header = GetDlgItem(0)) {
        CRect headerRect;
        header->GetWindowRect(&headerRect);
        ScreenToClient(&headerRect);
        dc.ExcludeClipRect(&headerRect);
    }
    CRect clip;
    memDC.GetClipBox(&clip);
    memDC.FillSolidRect(&clip, 0xFFFFFF);
    DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(memDC.GetSafeHdc()), 0);
}

BOOL CSkinListCtrl::OnEraseBkgnd(CDC* /*dc*/) {
    return FALSE;
}

void CSkinListCtrl::OnNcCalcSize(BOOL /*calcValidRects*/, NCCALCSIZE_PARAMS* /*params*/) {
    UpdateWindow();
    Default();
}
