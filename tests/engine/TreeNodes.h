// Hand-made result trees and path lists for the tests of the found-files
// tree's engine side (lookups, check walkers, fills), and a window that hosts
// a tree control for the tests that read check images.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/DeepScanNode.h"
#include "engine/FatTreeNode.h"
#include "engine/NtfsTreeNode.h"
#include "engine/RecordAlloc.h"
#include "engine/TreeFreeing.h"
#include "engine/TreePathName.h"
#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"

namespace treet {

inline void Name(char* field, size_t size, const std::string& name) {
    std::memset(field, 0, size);
    std::memcpy(field, name.data(), std::min(name.size(), size - 1));
}

// Appends a child at the end of parent's list.
inline FatTreeNode* Add(FatTreeNode* parent, const std::string& name, int32_t attribute, uint64_t size = 0) {
    FatTreeNode* n = NewRecord<FatTreeNode>();
    Name(n->szName, sizeof n->szName, name);
    n->nAttribute = attribute;
    n->qwSize = size;
    n->pParent = parent;
    FatTreeNode** at = &parent->pFirstChild;
    FatTreeNode* prev = nullptr;
    while (*at) {
        prev = *at;
        at = &(*at)->pNextSibling;
    }
    n->pPrevSibling = prev;
    *at = n;
    return n;
}

inline NtfsTreeNode* Add(NtfsTreeNode* parent, const std::string& name, int32_t attribute, uint64_t size = 0) {
    NtfsTreeNode* n = NewRecord<NtfsTreeNode>();
    Name(n->szName, sizeof n->szName, name);
    n->nAttribute = attribute;
    n->qwSize = size;
    n->pParent = parent;
    NtfsTreeNode** at = &parent->pFirstChild;
    NtfsTreeNode* prev = nullptr;
    while (*at) {
        prev = *at;
        at = &(*at)->pNextSibling;
    }
    n->pPrevSibling = prev;
    *at = n;
    return n;
}

inline DeepScanNode* Add(DeepScanNode* parent, const std::string& name, int32_t attribute, uint32_t length = 0) {
    DeepScanNode* n = NewRecord<DeepScanNode>();
    Name(n->szName, sizeof n->szName, name);
    n->nAttribute = attribute;
    n->dwLength = length;
    n->pParent = parent;
    DeepScanNode** at = &parent->pChild;
    DeepScanNode* prev = nullptr;
    while (*at) {
        prev = *at;
        at = &(*at)->pNext;
    }
    n->pPrev = prev;
    *at = n;
    return n;
}

// Hangs a path list on the anchor, top-level name first.
inline void SetPath(TreePathName* anchor, const std::vector<std::string>& names) {
    EmptyPathList(anchor);
    TreePathName* tail = anchor;
    for (const std::string& s : names) {
        TreePathName* e = NewRecord<TreePathName>();
        Name(e->szName, sizeof e->szName, s);
        e->nCount = static_cast<int32_t>(strnlen(e->szName, sizeof e->szName) + 1);
        e->pPrev = tail;
        tail->pNext = e;
        tail = e;
    }
}

// A dialog with nothing in it, to parent tree controls.
class TreeHost {
public:
    TreeHost() : m_template("树", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 260, 260) {
        EXPECT_TRUE(m_dialog.CreateIndirect(m_template.Get()));
    }
    ~TreeHost() {
        m_dialog.DestroyWindow();
        AfxDeleteTempMaps();
    }
    CDialog& Dialog() { return m_dialog; }
    // A check-box tree as the main window's template makes it, with a state
    // image list of four images (none, unchecked, partly checked, checked).
    void MakeTree(CTreeCtrl& tree, UINT id = 1004) {
        EXPECT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                    TVS_CHECKBOXES | TVS_SHOWSELALWAYS,
                                CRect(0, 0, 380, 380), &m_dialog, id));
        m_images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 7, 1);
        m_states.Create(13, 13, ILC_COLOR24 | ILC_MASK, 4, 1);
        HICON icon = ::LoadIconA(nullptr, IDI_APPLICATION);
        for (int i = 0; i < 7; ++i) m_images.Add(icon);
        for (int i = 0; i < 4; ++i) m_states.Add(icon);
        tree.SetImageList(&m_images, TVSIL_NORMAL);
        tree.SetImageList(&m_states, TVSIL_STATE);
    }

private:
    tst::DialogTemplate m_template;
    CDialog m_dialog;
    CImageList m_images;
    CImageList m_states;
};

// The texts of an item's children, in order.
inline std::vector<std::string> ChildTexts(CTreeCtrl& tree, HTREEITEM item) {
    std::vector<std::string> out;
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
        out.push_back(std::string(tree.GetItemText(c)));
    return out;
}

inline HTREEITEM ChildNamed(CTreeCtrl& tree, HTREEITEM item, const std::string& text) {
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c))
        if (text == static_cast<const char*>(tree.GetItemText(c))) return c;
    return nullptr;
}

} // namespace treet
