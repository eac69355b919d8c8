// CxSplitterWnd: turns a static control of a dialog into a vertical bar that
// the user drags sideways to share the width between the controls on its
// left and the controls on its right. It makes no window of its own: it
// subclasses the dialog's control.
//
// The owner binds first, then sets the minimum widths, attaches the panes and
// calls RecalcLayout once. After a drag that moved the bar, the parent gets
// message kNotifyMoved (wParam: the signed distance in pixels, lParam: the
// bar's control id).
#pragma once
#include <vector>

#include "platform/framework/Afx.h"

class CxSplitterWnd : public CWnd {
public:
    static constexpr UINT kNotifyMoved = WM_USER + 1000;

    CxSplitterWnd();
    ~CxSplitterWnd() override;

    // Takes the parent's control `id` as the bar (both minimum widths 10) and
    // lets it report clicks. Returns 1.
    int BindWithControl(CWnd* parent, int id);
    // Forgets the panes and gives the control back to the parent.
    void Unbind();
    void SetMinWidth(int left, int right);
    // A control may be attached more than once. Each returns 1.
    int AttachAsLeftPane(int id);
    int AttachAsRightPane(int id);
    // Fits every left pane's right edge one pixel left of the bar and every
    // right pane's left edge one pixel right of it, then repaints the parent.
    void RecalcLayout();

    // Where the cursor may go while the bar is dragged from `press` (bar
    // coordinates), in screen coordinates: the bar keeps the minimum widths
    // to the parent's borders and to the outer edges of the panes. False
    // when the minimum widths leave no room to drag.
    bool GetDragLimits(CPoint press, CRect* cursorClip) const;

    CWnd* GetBoundParent() const { return m_pParent; }
    int GetBarId() const { return m_nBarId; }
    const std::vector<int>& LeftPanes() const { return m_aLeftPanes; }
    const std::vector<int>& RightPanes() const { return m_aRightPanes; }

protected:
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnLButtonDown(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    // The pane's window rectangle in screen coordinates; false when the
    // parent has no such control.
    bool PaneScreenRect(int id, CRect* rect) const;

    CWnd* m_pParent = nullptr;
    int m_nBarId = 0;
    std::vector<int> m_aLeftPanes;
    std::vector<int> m_aRightPanes;
    int m_nMinLeft = 10;
    int m_nMinRight = 10;
};
