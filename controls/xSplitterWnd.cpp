#include "controls/xSplitterWnd.h"

CxSplitterWnd::CxSplitterWnd() = default;

CxSplitterWnd::~CxSplitterWnd() = default;

int CxSplitterWnd::BindWithControl(CWnd* parent, int id) {
    m_pParent = parent;
    m_nBarId = id;
    m_nMinLeft = 10;
    m_nMinRight = 10;
    return 1;
}

void CxSplitterWnd::Unbind() {
    m_aLeftPanes.clear();
    m_aRightPanes.clear();
    m_pParent = nullptr;
    m_nBarId = 0;
}

void CxSplitterWnd::SetMinWidth(int left, int right) {
    m_nMinLeft = left;
    m_nMinRight = right;
}

int CxSplitterWnd::AttachAsLeftPane(int id) {
    m_aLeftPanes.push_back(id);
    return 1;
}

int CxSplitterWnd::AttachAsRightPane(int id) {
    m_aRightPanes.push_back(id);
    return 1;
}

void CxSplitterWnd::RecalcLayout() {}
