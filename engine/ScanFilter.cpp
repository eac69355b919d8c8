/*
 * Decides whether a found file passes the user's scan filter, kept in globals: an extension list,
 * a size range and a date range, each applied only when its flag is set. A file must pass every
 * test that is on, so with all flags off every file passes. ScanFilterSettings copies those
 * globals out (Current), builds the default set (Defaults) and writes a set back (Apply).
 */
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

// Packs a date into one sortable number, e.g. 2023-05-17 gives 20230517, so dates compare as plain
// integers while month and day stay below 100.
int64_t DateKey(int32_t year, int32_t month, int32_t day) {
    return int64_t(year) * 10000 + int64_t(month) * 100 + day;
}

bool MatchesDate(const int32_t* times) {
    // Kind 0 reads year, month and day from times[0..2]; any other kind reads them from
    // times[6..8].
    const int32_t* date = g_nFilterDateKind == 0 ? times : times + 6;
    int64_t from = DateKey(g_nFilterFromYear, g_nFilterFromMonth, g_nFilterFromDay);
    int64_t to = DateKey(g_nFilterToYear, g_nFilterToMonth, g_nFilterToDay);
    // A range given backwards is swapped, and both ends are inclusive.
    if (from > to) std::swap(from, to);
    const int64_t key = DateKey(date[0], date[1], date[2]);
    return from <= key && key <= to;
}

} // namespace

bool MatchesScanFilter(const char* ext, size_t extBytes, uint64_t size, const int32_t* times) {
    if (g_bFilterByExt && !MatchesExtension(ext, extBytes)) return false;
    // Both size bounds are inclusive.
    if (g_bFilterBySize && (size < g_qwFilterMinSize || size > g_qwFilterMaxSize)) return false;
    if (g_bFilterByDate && !MatchesDate(times)) return false;
    return true;
}

// A null node never matches.
bool MatchesScanFilter(const FatTreeNode* node) {
    return node && MatchesScanFilter(node->szExt, sizeof node->szExt, node->qwSize, node->anTimes);
}

bool MatchesScanFilter(const MftEntry& entry) {
    return MatchesScanFilter(entry.szExt, sizeof entry.szExt, entry.qwDataSize, entry.anTimes);
}

ScanFilterSettings ScanFilterSettings::Current() {
    ScanFilterSettings s;
    s.byExt = g_bFilterByExt;
    // The whole extension table is copied, unused slots included.
    std::memcpy(s.ext, g_aszFilterExt, sizeof s.ext);
    s.bySize = g_bFilterBySize;
    s.minSize = g_qwFilterMinSize;
    s.maxSize = g_qwFilterMaxSize;
    s.byDate = g_bFilterByDate;
    s.dateKind = g_nFilterDateKind;
    s.fromYear = g_nFilterFromYear, s.fromMonth = g_nFilterFromMonth, s.fromDay = g_nFilterFromDay;
    s.toYear = g_nFilterToYear, s.toMonth = g_nFilterToMonth, s.toDay = g_nFilterToDay;
    return s;
}

ScanFilterSettings ScanFilterSettings::Defaults() {
    static const char* const kDefaults[kFilterExtSlots] = {"jpg", "png", "bmp", "gif",  "mp3", "mp4", "wma",
                                                           "flv", "wav", "doc", "docx", "xls", "xlsx", "ppt",
                                                           "pptx", "zip", "rar", "cdr", "txt", "exe"};
    ScanFilterSettings s;
    // Only the extension filter is switched on here; the other fields keep the struct's own
    // initial values.
    s.byExt = true;
    for (int i = 0; i < kFilterExtSlots; ++i) std::strncpy(s.ext[i], kDefaults[i], kFilterExtSlotBytes - 1);
    return s;
}

void ScanFilterSettings::Apply() const {
    g_bFilterByExt = byExt;
    std::memcpy(g_aszFilterExt, ext, sizeof g_aszFilterExt);
    g_bFilterBySize = bySize;
    g_qwFilterMinSize = minSize;
    g_qwFilterMaxSize = maxSize;
    g_bFilterByDate = byDate;
    g_nFilterDateKind = dateKind;
    g_nFilterFromYear = fromYear, g_nFilterFromMonth = fromMonth, g_nFilterFromDay = fromDay;
    g_nFilterToYear = toYear, g_nFilterToMonth = toMonth, g_nFilterToDay = toDay;
}

void SetScanFilterDefaults() { ScanFilterSettings::Defaults().Apply(); }
