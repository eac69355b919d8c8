/*
 * Routes the type chooser's check-box clicks and Space presses through Toggle and SetCheckState,
 * which leave the descendant and ancestor updates to the shared helpers SetDescendantsCheckImage
 * and UpdateAncestorsCheckImage. OnLButtonDown stores the hit flags before the tree view handles
 * the press, and OnClick reads them to keep the view from toggling the box itself.
 */
#include "controls/MutiTreeCtrl2.h"

#include "engine/FoundTreeItems.h"

BEGIN_MESSAGE_MAP(CMutiTreeCtrl2, CTreeCtrl)
    ON_WM_LBUTTONDOWN()
    ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT(TVN_KEYDOWN, OnKeyDownNotify)
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

BOOL CMutiTreeCtrl2::SetCheckState(HTREEITEM item, UINT state, UINT mask, BOOL propagate) {
    const BOOL result = SetItemState(item, state, mask);
    // The check value sits in bits 12 and up: a state of 3 << 12 gives 3 (checked); a state
    // without check bits gives 0.
    const int value = static_cast<int>((state & kCheckImageMask) >> 12);
    // An item without a check image changes only its own state: nothing spreads down or up.
    if (value != kCheckNone) {
        if (propagate) SetDescendantsState(item, value);
        // The ancestors follow even when propagate is FALSE.
        UpdateParentCheck(item, value);
    }
    return result;
}

void CMutiTreeCtrl2::SetDescendantsState(HTREEITEM item, int value) { SetDescendantsCheckImage(*this, item, value); }

void CMutiTreeCtrl2::UpdateParentCheck(HTREEITEM item, int value) { UpdateAncestorsCheckImage(*this, item, value); }

void CMutiTreeCtrl2::Toggle(HTREEITEM item) {
    // Partly checked (2) and unchecked (1) both become checked.
    const int value = GetCheckImage(*this, item) == kCheckChecked ? kCheckUnchecked : kCheckChecked;
    SetCheckState(item, CheckImageBits(value), kCheckImageMask, TRUE);
}

void CMutiTreeCtrl2::OnLButtonDown(UINT flags, CPoint point) {
    UINT hit = 0;
    HTREEITEM item = HitTest(point, &hit);
    // Kept for OnClick, which runs after the tree view has taken the press.
    m_uHitFlags = hit;
    if (item && (hit & TVHT_ONITEMSTATEICON)) Toggle(item);
    CTreeCtrl::OnLButtonDown(flags, point);
}

// The box's state is this control's to set, not the tree view's own toggle.
void CMutiTreeCtrl2::OnClick(NMHDR*, LRESULT* result) { *result = (m_uHitFlags & TVHT_ONITEMSTATEICON) ? 1 : 0; }

// Leaves the key to the tree view's default handling.
void CMutiTreeCtrl2::OnKeyDownNotify(NMHDR*, LRESULT* result) { *result = 0; }

void CMutiTreeCtrl2::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    if (ch != VK_SPACE) {
        CTreeCtrl::OnKeyDown(ch, repeat, flags);
        return;
    }
    // Space never reaches the base handler, so only this toggle acts; an item showing no check
    // image ignores it.
    HTREEITEM item = GetSelectedItem();
    if (item && GetCheckImage(*this, item) != kCheckNone) Toggle(item);
}
