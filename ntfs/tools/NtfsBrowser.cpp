#include "ntfs/tools/NtfsBrowser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Frees a tree given as first-child and next-sibling links in constant
// memory: a node with a child is turned right (the child takes its place,
// the node becomes the child's next sibling after the child's own subtree
// chain), a node without one is freed. Used when the work stack cannot grow.
void FreeWithoutStack(NtfsBrowserNode* node) {
    while (node) {
        if (NtfsBrowserNode* child = node->firstChild) {
            node->firstChild = child->next;
            child->next = node;
            node = child;
        } else {
            NtfsBrowserNode* next = node->next;
            delete node;
            node = next;
        }
    }
}

} // namespace

NtfsBrowserNode* CNtfsBrowser::NewNode() { return new (std::nothrow) NtfsBrowserNode{}; }

NtfsBrowserPathNode* CNtfsBrowser::NewPathNode() { return new (std::nothrow) NtfsBrowserPathNode{}; }

int CNtfsBrowser::PushNode(NtfsBrowserStackCell*& top, NtfsBrowserNode* item) {
    auto* cell = new (std::nothrow) NtfsBrowserStackCell{item, top, nullptr};
    if (!cell) return 0;
    top->above = cell;
    top = cell;
    return 2;
}

int CNtfsBrowser::PopNode(NtfsBrowserStackCell*& top, NtfsBrowserNode*& item) {
    if (!top->below) return 2;
    NtfsBrowserStackCell* popped = top;
    top = popped->below;
    item = popped->item;
    delete popped;
    top->above = nullptr;
    return 2;
}

int CNtfsBrowser::FreeTree() {
    auto* base = new (std::nothrow) NtfsBrowserStackCell{};
    if (!base) return 0;
    if (m_pRoot) {
        NtfsBrowserStackCell* top = base;
        bool walked = PushNode(top, m_pRoot->firstChild) != 0;
        while (walked && top->below) {
            while (walked && top->item) walked = PushNode(top, top->item->firstChild) != 0;
            if (!walked) break;
            NtfsBrowserNode* node = nullptr;
            PopNode(top, node);  // the none that ended the branch
            if (!top->below) break;
            PopNode(top, node);
            walked = PushNode(top, node->next) != 0;
            if (!walked) break;
            // The cell under a node holds its parent (or the base for the
            // volume node): the freed node leaves the tree, so what is left
            // is always a whole tree that the fallback below can free.
            NtfsBrowserNode* parent = top->below->item ? top->below->item : m_pRoot;
            parent->firstChild = node->next;
            delete node;
        }
        NtfsBrowserNode* rest = nullptr;
        while (top->below) PopNode(top, rest);
        if (!walked) FreeWithoutStack(m_pRoot->firstChild);
        m_pRoot->next = m_pRoot->firstChild = m_pRoot->previous = m_pRoot->parent = nullptr;
        delete m_pRoot;
        m_pRoot = nullptr;
    }
    delete base;
    FreePathList();
    m_pCurrent = nullptr;
    return 0;
}

void CNtfsBrowser::FreePathList() {
    for (NtfsBrowserPathNode* p = m_pPathHead; p;) {
        NtfsBrowserPathNode* next = p->next;
        delete p;
        p = next;
    }
    m_pPathHead = nullptr;
}

int CNtfsBrowser::FormatSizeText(double size, char* out) {
    constexpr double kKB = 1024.0, kMB = kKB * 1024, kGB = kMB * 1024, kTB = kGB * 1024, kPB = kTB * 1024,
                     kEB = kPB * 1024;
    if (!out) return 0;
    double divisor = kEB;
    const char* unit = " EB";
    if (size < kKB) divisor = 1.0, unit = " bite";
    else if (size < kMB) divisor = kKB, unit = " KB";
    else if (size < kGB) divisor = kMB, unit = " MB";
    else if (size <= kTB) divisor = kGB, unit = " GB";  // 2^40 itself is still 1024.00 GB
    else if (size < kPB) divisor = kTB, unit = " TB";
    else if (size < kEB) divisor = kPB, unit = " PB";
    char text[kNtfsBrowserNameBytes + 64];
    const int n = std::snprintf(text, sizeof text, "%.2f%s", size / divisor, unit);
    if (n > 0) std::memcpy(out, text, std::min<size_t>(static_cast<size_t>(n), kNtfsBrowserNameBytes - 1));
    return 0;
}
