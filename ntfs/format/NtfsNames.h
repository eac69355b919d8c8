// NTFS names: counted UTF-16 strings (not necessarily zero-terminated),
// compared exactly or through a volume's upcase table, and the default
// upcase table that stands until a volume's own $UpCase has been read.
#pragma once
#include <cstddef>
#include <cstdint>

using ntfschar = char16_t;

// Names are at most 255 units long.
constexpr int kNtfsMaxNameUnits = 255;
// The upcase table has one unit per UTF-16 unit.
constexpr uint32_t kNtfsUpcaseUnits = 65536;

// The shared empty name: one zero unit for the program's lifetime, used
// wherever an empty or absent name is needed. Never freed.
extern const ntfschar g_ntfs_empty_name[1];

// Converts an 8-bit text, one unit per byte with the byte's value (the
// runtime's conversion in the locale the program keeps), and terminates it.
// With *out null a buffer of the right size is allocated (free it with
// ntfs_ucsfree); otherwise *out holds `outUnits` units, which must take the
// terminator too. Result: the units before the terminator, or -1: -2 for a
// null text or out, -25 for a caller buffer that is too small (also 0 units).
int ntfs_mbstoucs(const char* text, ntfschar** out, int outUnits);

// A name from an 8-bit text: a new buffer, or the shared empty name (length
// 0) for a null or empty text. A name of 256 units or more: null with -25.
// A null text leaves *length as it was.
ntfschar* ntfs_str2ucs(const char* text, int* length);

// Frees a name from ntfs_mbstoucs, ntfs_str2ucs or ntfs_ucsndup; the shared
// empty name and null are left alone.
void ntfs_ucsfree(const ntfschar* name);

// Units before the first zero unit, at most `maximum`.
uint32_t ntfs_ucsnlen(const ntfschar* name, uint32_t maximum);
// A new terminated copy of the first ntfs_ucsnlen units; null when out of memory.
ntfschar* ntfs_ucsndup(const ntfschar* name, uint32_t maximum);

// -1, 0 or 1 over at most n units; an equal zero unit ends the comparison.
// The case-blind form maps both units through `upcase` (units at or above
// `upcaseUnits` unchanged).
int ntfs_ucsncmp(const ntfschar* a, const ntfschar* b, size_t n);
int ntfs_ucsncasecmp(const ntfschar* a, const ntfschar* b, size_t n, const ntfschar* upcase, uint32_t upcaseUnits);

// Names of different lengths are never equal.
bool ntfs_names_are_equal(const ntfschar* name1, uint32_t length1, const ntfschar* name2, uint32_t length2,
                          bool ignoreCase, const ntfschar* upcase, uint32_t upcaseUnits);
// Index order: unit by unit over the shorter length (through the upcase
// table when ignoring case), then the shorter name first. -1, 0 or 1;
// `errorValue` is not used.
int ntfs_names_collate(const ntfschar* name1, uint32_t length1, const ntfschar* name2, uint32_t length2,
                       int errorValue, bool ignoreCase, const ntfschar* upcase, uint32_t upcaseUnits);

// Fills the default upcase table into `table` of `bytes` bytes (131,072
// for the whole table); a smaller table gets the entries that fit.
void ntfs_upcase_table_build(ntfschar* table, uint32_t bytes);
