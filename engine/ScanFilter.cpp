#include "engine/ScanFilter.h"

#include <cstring>
#include <utility>

#include "common/CompareNoCase.h"
#include "common/Globals.h"

namespace {

bool MatchesExtension(const char* ext, size_t extBytes) {
    const size_t length = strnlen(ext, extBytes);
    for (const auto& slot : g_aszFilterExt) {
        // The slot is compared over the extension's length: a shorter slot
        // ends in its terminator there and does not match.
        if (length > sizeof slot) continue;
        if (CompareNoCaseN(ext, slot, length)) return true;
    }
    return false;
}

int64_t DateKey(int32_t year, int32_t month, int32_t day) {
    return int64_t(year) * 10000 + int64_t(month) * 100 + day;
}

bool MatchesDate(const int32_t* times) {
    const int32_t* date = g_nFilterDateKind == 0 ? times : times + 6;
    int64_t from = DateKey(g_nFilterFromYear, g_nFilterFromMonth, g_nFilterFromDay);
    int64_t to = DateKey(g_nFilterToYear, g_nFilterToMonth, g_nFilterToDay);
    if (from > to) std::swap(from, to);
    const int64_t key = DateKey(date[0], date[1], date[2]);
    return from <= key && key <= to;
}

} // namespace

bool MatchesScanFilter(const char* ext, size_t extBytes, uint64_t size, const int32_t* times) {
    if (g_bFilterByExt && !MatchesExtension(ext, extBytes)) return false;
    if (g_bFilterBySize && (size < g_qwFilterMinSize || size > g_qwFilterMaxSize)) return false;
    if (g_bFilterByDate && !MatchesDate(times)) return false;
    return true;
}

bool MatchesScanFilter(const FatTreeNode* node) {
    return node && MatchesScanFilter(node->szExt, sizeof node->szExt, node->qwSize, node->anTimes);
}

bool MatchesScanFilter(const MftEntry& entry) {
    return MatchesScanFilter(entry.szExt, sizeof entry.szExt, entry.qwDataSize, entry.anTimes);
}

void SetScanFilterDefaults() {
    static const char* const kDefaults[kFilterExtSlots] = {"jpg", "png", "bmp", "gif",  "mp3", "mp4", "wma",
                                                           "flv", "wav", "doc", "docx", "xls", "xlsx", "ppt",
                                                           "pptx", "zip", "rar", "cdr", "txt", "exe"};
    std::memset(g_aszFilterExt, 0, sizeof g_aszFilterExt);
    for (int i = 0; i < kFilterExtSlots; ++i) std::strncpy(g_aszFilterExt[i], kDefaults[i], kFilterExtSlotBytes - 1);
    g_bFilterByExt = true;
    g_bFilterBySize = false;
    g_qwFilterMinSize = 0;
    g_qwFilterMaxSize = 0;
    g_bFilterByDate = false;
    g_nFilterDateKind = 0;
    g_nFilterFromYear = g_nFilterFromMonth = g_nFilterFromDay = 0;
    g_nFilterToYear = g_nFilterToMonth = g_nFilterToDay = 0;
}
