// One row of the progress dialog's list: the texts of its two columns (GBK,
// zero-terminated) and per-column style flags that the dialog leaves at 0.
#pragma once
#include <cstdint>

struct ProgressListRow {
    char szColumn0[512];
    char szColumn1[512];
    uint8_t abBold[18];
    uint8_t abItalic[18];
};
