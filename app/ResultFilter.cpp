/*
 * Implements the result filter's tests. A fixed table maps each of the ten group texts to a
 * null-ended list of extensions, and PassesResultFilter runs the extension, size and date tests in
 * that order, stopping at the first one that fails. The helpers read only the settings and file
 * data passed to them, so the filter keeps no state of its own.
 */
#include "app/ResultFilter.h"

#include <cstring>
#include <utility>

#include "common/CompareNoCase.h"

namespace {

struct Group {
    const char* text;
    // Six slots hold at most five extensions and the closing null; the largest groups have five.
    const char* extensions[6];  // ends with a null
};

const Group kGroups[] = {
    {"*.doc,*.xls,*.ppt,*.pst", {"doc", "xls", "ppt", "pst"}},
    {"*.docx,*.xlsx,*.pptx", {"docx", "xlsx", "pptx"}},
    {"*.jpg,*.gif,*.png,*.bmp", {"jpg", "gif", "png", "bmp"}},
    {"*.cur,*.ico,*.emf,*.wmf,*.tif", {"cur", "ico", "emf", "wmf", "tif"}},
    {"*.mp3,*.wma,*.mid,*.wav", {"mp3", "wma", "mid", "wav"}},
    {"*.mp4,*.wmv,*.mov,*.avi,*.3gp4", {"mp4", "wmv", "mov", "avi", "3gp4"}},
    {"*.zip,*.rar,*.cab,*.jar", {"zip", "rar", "cab", "jar"}},
    {"*.vsd,*.flv,*.swf,*.ani", {"vsd", "flv", "swf", "ani"}},
    {"*.max,*.3ds,*.cdr,*.ma", {"max", "3ds", "cdr", "ma"}},
    {"*.msi,*.hlp,*.chm", {"msi", "hlp", "chm"}},
};

// The list returned for an unknown group text: its first entry is already the end, so PassesGroup
// passes nothing.
const char* const kNoExtensions[] = {nullptr};

// The text after the name's last dot; empty when there is none. Dots never
// occur inside a double-byte character of code page 936 (trail bytes start
// at 0x40), so a byte search finds only real dots.
std::string NameExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool PassesGroup(const std::string& group, const std::string& name) {
    const std::string ext = NameExtension(name);
    for (const char* const* e = ResultFilterGroupExtensions(group); *e; ++e)
        if (ext.size() == std::strlen(*e) && CompareNoCaseN(ext.c_str(), *e, ext.size())) return true;
    return false;
}

// Packs a date as year*10000 + month*100 + day, so that integer order is date order while months
// are 1..12 and days 1..31. For example, year 1, month 12, day 31 gives 11231, and year 2, month
// 1, day 1 gives 20101, which is larger.
int64_t DateKey(int year, int month, int day) { return int64_t(year) * 10000 + int64_t(month) * 100 + day; }

bool PassesDate(const ResultFilterSettings& s, const int32_t* times) {
    // The chosen date starts at slot 0 (created), slot 6 (modified) or slot 12 (last access) of
    // the 15 values.
    const int32_t* date = s.dateKind == "Created time" ? times : s.dateKind == "Modified time" ? times + 6 : times + 12;
    int64_t from = DateKey(s.fromYear, s.fromMonth, s.fromDay);
    int64_t to = DateKey(s.toYear, s.toMonth, s.toDay);
    if (from > to) std::swap(from, to);
    const int64_t key = DateKey(date[0], date[1], date[2]);
    return from <= key && key <= to;
}

bool PassesSize(const ResultFilterSettings& s, uint64_t size) {
    // A size beyond the signed range lies above every bound the dialog gives.
    if (size > uint64_t(INT64_MAX)) return s.largestSize == INT64_MAX && s.smallestSize < INT64_MAX;
    const int64_t v = static_cast<int64_t>(size);
    // Both bounds are excluded. With smallest 0 and largest 100, sizes 1 to 99 pass, and 0 and 100
    // do not.
    return s.smallestSize < v && v < s.largestSize;
}

} // namespace

const char* const* ResultFilterGroupExtensions(const std::string& group) {
    for (const Group& g : kGroups)
        if (group == g.text) return g.extensions;
    return kNoExtensions;
}

bool PassesResultFilter(const ResultFilterSettings& s, const std::string& name, uint64_t size, const int32_t* times) {
    // With filtering off, every file passes, whatever tests are chosen.
    if (!s.on) return true;
    if (s.byExtension && !PassesGroup(s.group, name)) return false;
    if (s.bySize && !PassesSize(s, size)) return false;
    if (s.byDate && !PassesDate(s, times)) return false;
    return true;
}
