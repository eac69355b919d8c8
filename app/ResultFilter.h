// The test that the main window's result filter makes on each found file:
// the settings confirmed in the result-filter dialog, and whether a file
// with a given name, size and times passes them.
//
// A file passes when it passes every test that is on (they combine with
// AND), so it is listed once however many tests it passes:
// - extension group: the extension of the file's name (after its last dot)
//   equals one of the group's extensions, ignoring case; a group text that
//   is none of the ten passes nothing. The name is used rather than the
//   3-byte extension of a FAT short entry, which would take "report.docx"
//   for a ".doc" file and never match "docx" or "3gp4";
// - size: smallest < size < largest, both bounds excluded, in 64 bits;
// - date: the chosen date (created, modified, or else last access) lies in
//   the range, both ends included, compared as whole dates (year, month and
//   day together); a range given the wrong way round is turned round.
#pragma once
#include <cstdint>
#include <string>

struct ResultFilterSettings {
    bool on = false;
    bool byExtension = false, bySize = false, byDate = false;
    std::string group;     // one of the dialog's ten group texts
    std::string dateKind;  // "Created time", "Modified time" or anything else (last access)
    int64_t smallestSize = 0, largestSize = 0;  // bytes
    int fromYear = 0, toYear = 0, fromMonth = 0, toMonth = 0, fromDay = 0, toDay = 0;

    // Filtering asked for, but no test chosen: nothing is listed.
    bool NoTestChosen() const { return on && !byExtension && !bySize && !byDate; }
};

// `times` holds a node's 15 time values (created y/m/d/h/m/s, modified
// y/m/d/h/m/s, last access y/m/d). With filtering off every file passes.
bool PassesResultFilter(const ResultFilterSettings& settings, const std::string& name, uint64_t size,
                        const int32_t* times);

// The extensions of a group text (empty for a text that is none of the ten).
const char* const* ResultFilterGroupExtensions(const std::string& group);
