/*
 * Implements CStringList as a doubly linked list of heap nodes owned by the list, with m_head,
 * m_tail and m_count kept in step by each add, insert and remove. A POSITION is just a node
 * pointer cast to an opaque type, so GetNext and GetPrev move it along the next or prev links and
 * leave it null after the last node. Copying goes through AddTail(const CStringList*), which
 * appends copies of another list's texts, and RemoveAll frees the nodes. A POSITION refers to a
 * node that is deleted when that node is removed.
 */
#include "platform/framework/StringList.h"

#include <stdexcept>

CStringList& CStringList::operator=(const CStringList& other) {
    // Self-assignment is skipped, since RemoveAll would otherwise free the very nodes that are
    // about to be copied.
    if (this != &other) {
        RemoveAll();
        AddTail(&other);
    }
    return *this;
}

CString& CStringList::GetHead() {
    // Throws std::out_of_range on an empty list rather than returning a reference to nothing.
    if (!m_head) throw std::out_of_range("CStringList::GetHead on an empty list");
    return m_head->value;
}
const CString& CStringList::GetHead() const {
    if (!m_head) throw std::out_of_range("CStringList::GetHead on an empty list");
    return m_head->value;
}
CString& CStringList::GetTail() {
    if (!m_tail) throw std::out_of_range("CStringList::GetTail on an empty list");
    return m_tail->value;
}
const CString& CStringList::GetTail() const {
    if (!m_tail) throw std::out_of_range("CStringList::GetTail on an empty list");
    return m_tail->value;
}

CString CStringList::RemoveHead() {
    // The text is copied out before RemoveAt deletes the node that holds it; an empty list throws
    // here through GetHead.
    CString value = GetHead();
    RemoveAt(ToPos(m_head));
    return value;
}

CString CStringList::RemoveTail() {
    CString value = GetTail();
    RemoveAt(ToPos(m_tail));
    return value;
}

POSITION CStringList::AddHead(LPCSTR text) {
    // The new node's next is the old head and its prev is null; on an empty list it also becomes
    // the tail.
    Node* n = new Node{CString(text), m_head, nullptr};
    if (m_head) m_head->prev = n;
    else m_tail = n;
    m_head = n;
    ++m_count;
    return ToPos(n);
}

POSITION CStringList::AddTail(LPCSTR text) {
    Node* n = new Node{CString(text), nullptr, m_tail};
    if (m_tail) m_tail->next = n;
    else m_head = n;
    m_tail = n;
    ++m_count;
    return ToPos(n);
}

void CStringList::AddTail(const CStringList* other) {
    if (!other) return;
    // Copy first: the other list may be this one.
    int count = other->m_count;
    Node* n = other->m_head;
    // With other == this, each AddTail lengthens the list being walked; the captured count stops
    // the loop after the original nodes, so a 2-node list becomes 4 nodes, not an endless loop.
    for (int i = 0; i < count && n; ++i, n = n->next) AddTail(n->value);
}

void CStringList::RemoveAll() {
    Node* n = m_head;
    while (n) {
        Node* next = n->next;
        delete n;
        n = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

// pos must be non-null. The current node's text is returned and pos moves to the next node, which
// is null after the tail and ends the usual loop.
CString& CStringList::GetNext(POSITION& pos) {
    Node* n = ToNode(pos);
    pos = ToPos(n->next);
    return n->value;
}

const CString& CStringList::GetNext(POSITION& pos) const {
    Node* n = ToNode(pos);
    pos = ToPos(n->next);
    return n->value;
}

CString& CStringList::GetPrev(POSITION& pos) {
    Node* n = ToNode(pos);
    pos = ToPos(n->prev);
    return n->value;
}

void CStringList::RemoveAt(POSITION pos) {
    Node* n = ToNode(pos);
    // A null pos does nothing; otherwise the neighbours are linked to each other, and the head or
    // tail moves when the node sits at an end.
    if (!n) return;
    if (n->prev) n->prev->next = n->next;
    else m_head = n->next;
    if (n->next) n->next->prev = n->prev;
    else m_tail = n->prev;
    delete n;
    --m_count;
}

POSITION CStringList::InsertBefore(POSITION pos, LPCSTR text) {
    Node* at = ToNode(pos);
    // A null pos inserts at the head, so InsertBefore(nullptr, t) acts like AddHead(t).
    if (!at) return AddHead(text);
    Node* n = new Node{CString(text), at, at->prev};
    if (at->prev) at->prev->next = n;
    else m_head = n;
    at->prev = n;
    ++m_count;
    return ToPos(n);
}

POSITION CStringList::InsertAfter(POSITION pos, LPCSTR text) {
    Node* at = ToNode(pos);
    // A null pos appends at the tail, like AddTail(t).
    if (!at) return AddTail(text);
    Node* n = new Node{CString(text), at->next, at};
    if (at->next) at->next->prev = n;
    else m_tail = n;
    at->next = n;
    ++m_count;
    return ToPos(n);
}

POSITION CStringList::Find(LPCSTR text, POSITION startAfter) const {
    // The node at startAfter is never compared itself; the search begins at its successor.
    Node* n = startAfter ? ToNode(startAfter)->next : m_head;
    for (; n; n = n->next) {
        if (n->value == text) return ToPos(n);
    }
    return nullptr;
}

POSITION CStringList::FindIndex(int index) const {
    // An index out of range gives null and does not throw. The walk starts at the head, so index 3
    // takes three next steps.
    if (index < 0 || index >= m_count) return nullptr;
    Node* n = m_head;
    while (index-- > 0) n = n->next;
    return ToPos(n);
}
