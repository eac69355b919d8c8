// The answer to WM_MENUCHAR for menus whose items the system does not draw
// itself (owner-drawn items have no access keys of their own): the item whose
// text marks the typed character with "&" is chosen.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace plm {

// `texts` are the item texts in menu order (GBK, "&&" a literal "&"; empty for
// separators), `highlighted` the position of the highlighted item or -1.
// One match: MNC_EXECUTE on it; several: MNC_SELECT on the first one after the
// highlighted item (wrapping); none: 0 (MNC_IGNORE, the system beeps).
LRESULT MenuCharResult(const std::vector<std::string>& texts, int highlighted, UINT character);

// The access key of a text: the character after the first single "&",
// upper-cased when it is a letter; 0 when there is none.
UINT MenuAccessKey(const std::string& text);

} // namespace plm
