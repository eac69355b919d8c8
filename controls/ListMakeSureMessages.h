// What the progress list asks and tells its parent (SendMessage, wParam the
// list's window handle, lParam the record).
#pragma once
#include <cstdint>

#include "platform/framework/AfxWin32.h"

// lParam: CListMakeSureCell*, to fill with the cell's text and flags.
constexpr unsigned WM_LISTMAKESURE_GETCELL = 3003;
// lParam: ListMakeSureFocusMove*; the parent may clear allow or change the column.
constexpr unsigned WM_LISTMAKESURE_FOCUSCOLUMN = 3004;
// lParam: ListMakeSureHit*, after a click on a cell.
constexpr unsigned WM_LISTMAKESURE_CELLCLICK = 3005;
// lParam: ListMakeSureHeaderClick*, on a right click on the column header.
constexpr unsigned WM_LISTMAKESURE_HEADERRCLICK = 3006;

struct ListMakeSureFocusMove {
    int current;
    int requested;
    uint8_t allow;
};

struct ListMakeSureHit {
    int row;
    int column;
    uint8_t flagA;
    uint8_t flagB;
};

struct ListMakeSureHeaderClick {
    int column;    // -1 when no header item is under the cursor
    POINT cursor;  // screen coordinates
};
