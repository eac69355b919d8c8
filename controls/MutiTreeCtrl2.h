// The check-box tree of the deep scan's file-type chooser. It knows nothing
// of the engine: a click on a check box or Space toggles the item and
// carries the new state down to all its descendants and up to its
// ancestors, entirely inside the tree. The tree view's own toggling is kept
// out, so an item only ever shows the values 1 (unchecked), 2 (partly
// checked) and 3 (checked), or no check image (0).
#pragma once
#include "platform/framework/Afx.h"

class CMutiTreeCtrl2 : public CTreeCtrl {
public:
    CMutiTreeCtrl2() = default;
    ~CMutiTreeCtrl2() override = default;

    // Sets the item's state bits; when `state` carries a check value
    // (state / 4096) the descendants take it (with `propagate`) and the
    // ancestors follow it. Returns the tree view's result of the first step.
    BOOL SetCheckState(HTREEITEM item, UINT state, UINT mask, BOOL propagate);
    // The first child of every level below `item` takes `value`; later
    // siblings take it only when they already show a check image.
    void SetDescendantsState(HTREEITEM item, int value);
    // The ancestors after `item` took `value`: checked or unchecked with
    // their children while all agree, partly checked from the first level
    // where they do not.
    void UpdateParentCheck(HTREEITEM item, int value);

    // Hit-test flags of the last left-button press.
    UINT m_uHitFlags = 0;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnClick(NMHDR* header, LRESULT* result);
    afx_msg void OnKeyDownNotify(NMHDR* header, LRESULT* result);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    // Checked becomes unchecked, anything else checked, with propagation.
    void Toggle(HTREEITEM item);
};
