// The cell record that the progress list hands its parent to fill, one
// request at a time: text and flags for one (row, column).
#pragma once
#include <cstdint>

#include "platform/framework/Afx.h"

struct CListMakeSureCell {
    // Vertically centred, single line, end ellipsis.
    static constexpr uint32_t kDefaultFormat = DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER;

    CString text;
    uint8_t noSelection = 0;  // 1 = never draw this cell as selected
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint32_t drawFormat = kDefaultFormat;
    int32_t row = 0;
    int32_t column = 0;
    uint8_t selected = 0;
    uint8_t hot = 0;  // the row is the list's hot item

    void Reset() { *this = CListMakeSureCell(); }
};
