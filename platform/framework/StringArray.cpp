/*
 * Inserts and removes runs of texts in the vector behind CStringArray; a removal that runs past
 * the end stops at the last element.
 */
#include "platform/framework/StringArray.h"

#include <algorithm>

void CStringArray::InsertAt(int index, LPCSTR text, int count) {
    if (count <= 0) return;
    // Inserting past the end first pads the array with empty texts.
    if (index > GetSize()) SetSize(index);
    m_items.insert(m_items.begin() + index, static_cast<size_t>(count), CString(text));
}

void CStringArray::RemoveAt(int index, int count) {
    if (index < 0 || count <= 0 || index >= GetSize()) return;
    int end = std::min(GetSize(), index + count);
    m_items.erase(m_items.begin() + index, m_items.begin() + end);
}
