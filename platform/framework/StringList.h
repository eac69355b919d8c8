// CStringList: a doubly linked list of texts walked by POSITION:
//     for (POSITION pos = list.GetHeadPosition(); pos;) { CString& s = list.GetNext(pos); ... }
#pragma once
#include "platform/framework/String.h"

// An empty struct whose only use is to make POSITION a distinct pointer type that carries nothing
// readable.
struct __POSITION {};
using POSITION = __POSITION*;

// Owns its nodes: the destructor and RemoveAll delete them, and copy construction and assignment
// copy texts into new nodes. No move operations are declared, so moving a list falls back to
// copying it.
class CStringList {
public:
    CStringList() = default;
    // The member initializers make the list empty before AddTail runs, so the copy starts from
    // nothing.
    CStringList(const CStringList& other) { AddTail(&other); }
    CStringList& operator=(const CStringList& other);
    ~CStringList() { RemoveAll(); }

    int GetCount() const { return m_count; }
    int GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    CString& GetHead();
    const CString& GetHead() const;
    CString& GetTail();
    const CString& GetTail() const;
    CString RemoveHead();
    CString RemoveTail();
    POSITION AddHead(LPCSTR text);
    POSITION AddTail(LPCSTR text);
    void AddTail(const CStringList* other);
    void RemoveAll();

    POSITION GetHeadPosition() const { return ToPos(m_head); }
    POSITION GetTailPosition() const { return ToPos(m_tail); }
    CString& GetNext(POSITION& pos);
    const CString& GetNext(POSITION& pos) const;
    CString& GetPrev(POSITION& pos);
    // GetAt and SetAt dereference pos with no check, so pos must be a non-null position of a node
    // still in this list.
    CString& GetAt(POSITION pos) { return ToNode(pos)->value; }
    const CString& GetAt(POSITION pos) const { return ToNode(pos)->value; }
    void SetAt(POSITION pos, LPCSTR text) { ToNode(pos)->value = text; }
    void RemoveAt(POSITION pos);
    POSITION InsertBefore(POSITION pos, LPCSTR text);
    POSITION InsertAfter(POSITION pos, LPCSTR text);
    // Exact (byte-wise) match, searching after `startAfter` (null: from the head).
    POSITION Find(LPCSTR text, POSITION startAfter = nullptr) const;
    POSITION FindIndex(int index) const;

private:
    struct Node {
        // The member order value, next, prev is the order used by the brace initializers that
        // create nodes in the .cpp.
        CString value;
        Node* next = nullptr;
        Node* prev = nullptr;
    };
    // Both casts only reinterpret the pointer; a null node gives a null POSITION and the reverse.
    static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }
    static Node* ToNode(POSITION p) { return reinterpret_cast<Node*>(p); }
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    // Kept equal to the number of nodes, so GetCount answers without walking the list.
    int m_count = 0;
};
