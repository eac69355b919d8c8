/*
 * Finds an item's access key by scanning GBK text for a single unescaped "&", then builds the
 * WM_MENUCHAR answer from the items whose keys match the typed character.
 */
#include "platform/kits/MenuMnemonic.h"

namespace plm {

namespace {
// Only ASCII letters are upper-cased; other bytes and double-byte codes pass through unchanged.
UINT Fold(UINT c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
} // namespace

UINT MenuAccessKey(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Skip both bytes of a double-byte character: its trail byte may look like "&".
        if (IsDBCSLeadByteEx(936, c)) {
            ++i;
            continue;
        }
        if (c != '&' || i + 1 >= text.size()) continue;
        unsigned char next = static_cast<unsigned char>(text[i + 1]);
        if (next == '&') {
            ++i;
            continue;
        }
        if (IsDBCSLeadByteEx(936, next)) {
            // A double-byte key is the lead byte times 256 plus the trail byte; a character cut
            // off at the end gives 0.
            if (i + 2 >= text.size()) return 0;
            return static_cast<UINT>(next << 8 | static_cast<unsigned char>(text[i + 2]));
        }
        return Fold(next);
    }
    return 0;
}

LRESULT MenuCharResult(const std::vector<std::string>& texts, int highlighted, UINT character) {
    UINT wanted = Fold(character);
    std::vector<int> matches;
    for (size_t i = 0; i < texts.size(); ++i)
        if (wanted && MenuAccessKey(texts[i]) == wanted) matches.push_back(static_cast<int>(i));
    if (matches.empty()) return 0;
    if (matches.size() == 1) return MAKELRESULT(matches[0], MNC_EXECUTE);
    // Example: with matches 1 and 4 and item 4 highlighted, no match lies after it, so the choice
    // wraps to 1.
    for (int m : matches)
        if (m > highlighted) return MAKELRESULT(m, MNC_SELECT);
    return MAKELRESULT(matches[0], MNC_SELECT);
}

} // namespace plm
