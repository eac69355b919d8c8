// An MFT record's name and times as the scans store them in an MftEntry
// (and so in the nodes of the result tree): the OEM code page and local time.
#pragma once
#include <cstdint>
#include <string>

// A name in the OEM code page into a 260-byte field (cut at a character
// boundary when it would not fit) and its extension into a 5-byte field: the
// part after the last dot that follows the last '\', '/' or ':', at most five
// bytes of whole characters, terminated only when shorter.
void StoreNtfsName(const std::u16string& name, char (&szName)[260], char (&szExt)[5]);

// The 15 time values of a node (created y/m/d/h/m/s, modified y/m/d/h/m/s,
// accessed y/m/d) from file times, in local time. A time that cannot be
// converted leaves its values 0.
void StoreNtfsTimes(uint64_t created, uint64_t modified, uint64_t accessed, int32_t* anTimes);
