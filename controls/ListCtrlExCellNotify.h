// What the found-files list tells its parent: the message numbers and the
// records sent by address as lParam (wParam is the list object).
#pragma once
#include <cstdint>

// Sent after every left click that reached a cell.
constexpr unsigned WM_LISTCTRLEX_CLICK = 9025;
// Posted on a double click inside a cell.
constexpr unsigned WM_LISTCTRLEX_DBLCLK = 9026;
// Posted on a right click while the list has rows.
constexpr unsigned WM_LISTCTRLEX_RCLICK = 9027;
// Sent by SetCellCheck in a check-box column.
constexpr unsigned WM_LISTCTRLEX_CHECK = 9028;
// Sent after a left click inside a cell's check box.
constexpr unsigned WM_LISTCTRLEX_CHECKCLICK = 9030;
// Sent by SetCellEnabled.
constexpr unsigned WM_LISTCTRLEX_ENABLE = 9031;

// With WM_LISTCTRLEX_CHECK, _CHECKCLICK and _ENABLE: the new state, non-zero = on.
struct CListCtrlExCellNotify {
    int32_t row;
    int32_t column;
    int32_t value;
};

// With WM_LISTCTRLEX_CLICK, _DBLCLK and _RCLICK; (-1, -1) for no cell.
struct CListCtrlExCellPos {
    int32_t row;
    int32_t column;
};
