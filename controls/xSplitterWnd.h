// CxSplitterWnd: the vertical bar between the found-folders tree and the
// panes on its right. For now it only keeps what its owner binds and
// attaches: the bar stays where the owner's layout puts it and cannot be
// dragged yet, so RecalcLayout leaves the panes as they are.
#pragma once
#include <vector>

#include "platform/framework/Afx.h"

class CxSplitterWnd : public CWnd {
public:
    CxSplitterWnd();
    ~CxSplitterWnd() override;

    // Takes the parent's control `id` as the bar; both minimum widths 10. Returns 1.
    int BindWithControl(CWnd* parent, int id);
    // Forgets the panes and the bar.
    void Unbind();
    void SetMinWidth(int left, int right);
    // Each returns 1.
    int AttachAsLeftPane(int id);
    int AttachAsRightPane(int id);
    void RecalcLayout();

    CWnd* GetBoundParent() const { return m_pParent; }
    int GetBarId() const { return m_nBarId; }
    const std::vector<int>& LeftPanes() const { return m_aLeftPanes; }
    const std::vector<int>& RightPanes() const { return m_aRightPanes; }

private:
    CWnd* m_pParent = nullptr;
    int m_nBarId = 0;
    int m_nMinLeft = 10;
    int m_nMinRight = 10;
    std::vector<int> m_aLeftPanes;
    std::vector<int> m_aRightPanes;
};
