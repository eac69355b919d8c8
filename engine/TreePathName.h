// One element of the path of the tree item that the user clicked last. The
// list hangs on the engine's anchor (m_pPathAnchor): anchor.pNext is the
// top-level item's element, the last element is the clicked item's.
#pragma once
#include <cstdint>

struct TreePathName {
    char szName[256];      // the item's text and its terminator
    int32_t nCount;        // characters of the text including the terminator
    TreePathName* pNext;   // one step farther from the anchor; null at the end
    TreePathName* pPrev;   // one step nearer the anchor; the first element points to it
};
