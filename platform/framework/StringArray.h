// CStringArray: a growable array of texts.
#pragma once
#include "platform/framework/String.h"

#include <vector>

// Indexes are zero-based. GetAt, ElementAt and SetAt go through vector::at, so an index outside
// 0..GetSize()-1 throws std::out_of_range and never grows the array.
class CStringArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_items.empty(); }
    // Gives -1 for an empty array, so a loop running up to and including GetUpperBound() runs zero
    // times.
    int GetUpperBound() const { return GetSize() - 1; }
    // Growing fills with empty texts.
    void SetSize(int size) { m_items.resize(static_cast<size_t>(size < 0 ? 0 : size)); }
    const CString& GetAt(int index) const { return m_items.at(static_cast<size_t>(index)); }
    CString& ElementAt(int index) { return m_items.at(static_cast<size_t>(index)); }
    void SetAt(int index, LPCSTR text) { m_items.at(static_cast<size_t>(index)) = text; }
    // Grows to exactly index + 1 first: on a size-2 array, SetAtGrow(4, t) leaves empty texts at 2
    // and 3 and t at 4.
    void SetAtGrow(int index, LPCSTR text) {
        if (index >= GetSize()) SetSize(index + 1);
        SetAt(index, text);
    }
    const CString& operator[](int index) const { return GetAt(index); }
    CString& operator[](int index) { return ElementAt(index); }
    // Returns the new element's index, which equals the old size.
    int Add(LPCSTR text) {
        m_items.emplace_back(text);
        return GetSize() - 1;
    }
    void InsertAt(int index, LPCSTR text, int count = 1);
    void RemoveAt(int index, int count = 1);
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<CString> m_items;
};
