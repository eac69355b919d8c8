// One cell of the found-files list: its enabled and checked flags and image.
#pragma once
#include <cstdint>

#include "platform/framework/Afx.h"

struct CListCtrlExCell {
    enum : uint32_t { kEnabled = 1u << 0, kChecked = 1u << 1 };

    uint32_t flags = kEnabled;
    int32_t image = -1;  // index in the list's image list; -1 none
    int32_t column = 0;
    CString text;  // kept, never drawn (the list item's own text is)

    bool IsEnabled() const { return (flags & kEnabled) != 0; }
    bool IsChecked() const { return (flags & kChecked) != 0; }
};
