/*
 * Turns narrow strings into 16-bit NTFS names, compares and collates names with optional case
 * folding through an upcase table, and builds a default upcase table. Buffers come from malloc and
 * are released with ntfs_ucsfree, which skips the shared g_ntfs_empty_name that ntfs_str2ucs
 * returns for empty or null text. Failures set g_ntfs_errno and return -1 or null.
 */
#include "ntfs/format/NtfsNames.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ntfs/format/NtfsErrors.h"

// The shared empty name; ntfs_ucsfree knows it by address and never frees it.
const ntfschar g_ntfs_empty_name[1] = {0};

namespace {

ntfschar* AllocateUnits(size_t units) { return static_cast<ntfschar*>(std::malloc(units * sizeof(ntfschar))); }

// With no table, or a unit at or past the table's end, the unit keeps its own value.
ntfschar Upper(ntfschar c, const ntfschar* upcase, uint32_t upcaseUnits) {
    return upcase && c < upcaseUnits ? upcase[c] : c;
}

// Called only on unequal units, so it never needs to return 0.
int Sign(ntfschar a, ntfschar b) { return a < b ? -1 : 1; }

} // namespace

// Widens each byte to one unit with no multibyte decoding (byte 0xE9 becomes unit 0x00E9) and adds
// a 0 unit. With *out null the buffer is allocated and set into *out; otherwise it must hold
// length + 1 units. Returns the length without the terminator.
int ntfs_mbstoucs(const char* text, ntfschar** out, int outUnits) {
    if (!text || !out) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (*out && outUnits <= 0) {
        g_ntfs_errno = kNtfsErrTooLong;
        return -1;
    }
    const size_t length = std::strlen(text);
    // The length must fit the int result.
    if (length > static_cast<size_t>(INT32_MAX) - 1) {
        g_ntfs_errno = kNtfsErrTooLong;
        return -1;
    }
    ntfschar* buffer = *out;
    if (buffer) {
        // Example: "abc" needs 4 units, so outUnits 3 fails as too long and nothing is written.
        if (length + 1 > static_cast<size_t>(outUnits)) {
            g_ntfs_errno = kNtfsErrTooLong;
            return -1;
        }
    } else {
        buffer = AllocateUnits(length + 1);
        if (!buffer) {
            g_ntfs_errno = kNtfsErrNoMemory;
            return -1;
        }
    }
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[length] = 0;
    *out = buffer;
    return static_cast<int>(length);
}

ntfschar* ntfs_str2ucs(const char* text, int* length) {
    ntfschar* name = nullptr;
    if (text) {
        // A null buffer with outUnits 0 makes ntfs_mbstoucs allocate.
        const int n = ntfs_mbstoucs(text, &name, 0);
        if (n < 0) return nullptr;
        // The length limit is checked only after conversion, so the new buffer must be freed here.
        if (n > kNtfsMaxNameUnits) {
            std::free(name);
            g_ntfs_errno = kNtfsErrTooLong;
            return nullptr;
        }
        if (length) *length = n;
        // An empty string's buffer is freed and the shared empty name is returned in its place.
        if (n > 0) return name;
        std::free(name);
    }
    // Null text also yields the empty name but leaves *length untouched.
    if (length && text) *length = 0;
    return const_cast<ntfschar*>(g_ntfs_empty_name);
}

void ntfs_ucsfree(const ntfschar* name) {
    if (name && name != g_ntfs_empty_name) std::free(const_cast<ntfschar*>(name));
}

// Counts units up to the first 0 or up to maximum; a null name counts as 0.
uint32_t ntfs_ucsnlen(const ntfschar* name, uint32_t maximum) {
    uint32_t n = 0;
    if (name)
        while (n < maximum && name[n]) ++n;
    return n;
}

// Copies at most maximum units and always adds a 0; a null name gives a new empty string.
ntfschar* ntfs_ucsndup(const ntfschar* name, uint32_t maximum) {
    const uint32_t n = ntfs_ucsnlen(name, maximum);
    ntfschar* copy = AllocateUnits(size_t{n} + 1);
    if (!copy) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return nullptr;
    }
    if (n) std::memcpy(copy, name, n * sizeof(ntfschar));
    copy[n] = 0;
    return copy;
}

// Stops at the first differing unit or at a 0 both share, so names equal up to a common terminator
// compare equal even when n is larger.
int ntfs_ucsncmp(const ntfschar* a, const ntfschar* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return Sign(a[i], b[i]);
        if (!a[i]) break;
    }
    return 0;
}

// As ntfs_ucsncmp, but each unit goes through the upcase table first.
int ntfs_ucsncasecmp(const ntfschar* a, const ntfschar* b, size_t n, const ntfschar* upcase, uint32_t upcaseUnits) {
    for (size_t i = 0; i < n; ++i) {
        const ntfschar x = Upper(a[i], upcase, upcaseUnits), y = Upper(b[i], upcase, upcaseUnits);
        if (x != y) return Sign(x, y);
        if (!x) break;
    }
    return 0;
}

bool ntfs_names_are_equal(const ntfschar* name1, uint32_t length1, const ntfschar* name2, uint32_t length2,
                          bool ignoreCase, const ntfschar* upcase, uint32_t upcaseUnits) {
    // Different lengths differ without reading a unit; two names of length 0 are equal without
    // touching either pointer.
    if (length1 != length2) return false;
    if (length1 == 0) return true;
    return (ignoreCase ? ntfs_ucsncasecmp(name1, name2, length1, upcase, upcaseUnits)
                       : ntfs_ucsncmp(name1, name2, length1)) == 0;
}

// Compares over the shorter length only; when that part is equal the shorter name sorts first, so
// "AB" comes before "ABC". errorValue is never used.
int ntfs_names_collate(const ntfschar* name1, uint32_t length1, const ntfschar* name2, uint32_t length2,
                       int /*errorValue*/, bool ignoreCase, const ntfschar* upcase, uint32_t upcaseUnits) {
    const uint32_t common = std::min(length1, length2);
    for (uint32_t i = 0; i < common; ++i) {
        ntfschar x = name1[i], y = name2[i];
        if (ignoreCase) {
            x = Upper(x, upcase, upcaseUnits);
            y = Upper(y, upcase, upcaseUnits);
        }
        if (x != y) return Sign(x, y);
    }
    return length1 < length2 ? -1 : length1 == length2 ? 0 : 1;
}

// Fills the table in four passes: identity, shifted ranges, alternating pairs, then single
// mappings; a later pass overwrites what an earlier one set for the same unit.
void ntfs_upcase_table_build(ntfschar* table, uint32_t bytes) {
    // Lower-case ranges [start, end) and what to add to reach upper case.
    static const int kRanges[][3] = {
        {0x0061, 0x007B, -32}, {0x0451, 0x045D, -80}, {0x1F70, 0x1F72, 74},  {0x00E0, 0x00F7, -32},
        {0x045E, 0x0460, -80}, {0x1F72, 0x1F76, 86},  {0x00F8, 0x00FF, -32}, {0x0561, 0x0587, -48},
        {0x1F76, 0x1F78, 100}, {0x0256, 0x0258, -205}, {0x1F00, 0x1F08, 8},  {0x1F78, 0x1F7A, 128},
        {0x028A, 0x028C, -217}, {0x1F10, 0x1F16, 8},  {0x1F7A, 0x1F7C, 112}, {0x03AC, 0x03AD, -38},
        {0x1F20, 0x1F28, 8},   {0x1F7C, 0x1F7E, 126}, {0x03AD, 0x03B0, -37}, {0x1F30, 0x1F38, 8},
        {0x1FB0, 0x1FB2, 8},   {0x03B1, 0x03C2, -32}, {0x1F40, 0x1F46, 8},   {0x1FD0, 0x1FD2, 8},
        {0x03C2, 0x03C3, -31}, {0x1F51, 0x1F52, 8},   {0x1FE0, 0x1FE2, 8},   {0x03C3, 0x03CC, -32},
        {0x1F53, 0x1F54, 8},   {0x1FE5, 0x1FE6, 7},   {0x03CC, 0x03CD, -64}, {0x1F55, 0x1F56, 8},
        {0x2170, 0x2180, -16}, {0x03CD, 0x03CF, -63}, {0x1F57, 0x1F58, 8},   {0x24D0, 0x24EA, -26},
        {0x0430, 0x0450, -32}, {0x1F60, 0x1F68, 8},   {0xFF41, 0xFF5B, -32},
    };
    // Upper and lower case alternate from `start` (upper) below `end`.
    static const uint16_t kPairs[][2] = {
        {0x0100, 0x012F}, {0x01A0, 0x01A6}, {0x03E2, 0x03EF}, {0x04CB, 0x04CC}, {0x0132, 0x0137}, {0x01B3, 0x01B7},
        {0x0460, 0x0481}, {0x04D0, 0x04EB}, {0x0139, 0x0149}, {0x01CD, 0x01DD}, {0x0490, 0x04BF}, {0x04EE, 0x04F5},
        {0x014A, 0x0178}, {0x01DE, 0x01EF}, {0x04BF, 0x04BF}, {0x04F8, 0x04F9}, {0x0179, 0x017E}, {0x01F4, 0x01F5},
        {0x04C1, 0x04C4}, {0x1E00, 0x1E95}, {0x018B, 0x018B}, {0x01FA, 0x0218}, {0x04C7, 0x04C8}, {0x1EA0, 0x1EF9},
    };
    static const uint16_t kSingles[][2] = {
        {0x00FF, 0x0178}, {0x01AD, 0x01AC}, {0x01F3, 0x01F1}, {0x0269, 0x0196}, {0x0183, 0x0182}, {0x01B0, 0x01AF},
        {0x0253, 0x0181}, {0x026F, 0x019C}, {0x0185, 0x0184}, {0x01B9, 0x01B8}, {0x0254, 0x0186}, {0x0272, 0x019D},
        {0x0188, 0x0187}, {0x01BD, 0x01BC}, {0x0259, 0x018F}, {0x0275, 0x019F}, {0x018C, 0x018B}, {0x01C6, 0x01C4},
        {0x025B, 0x0190}, {0x0283, 0x01A9}, {0x0192, 0x0191}, {0x01C9, 0x01C7}, {0x0260, 0x0193}, {0x0288, 0x01AE},
        {0x0199, 0x0198}, {0x01CC, 0x01CA}, {0x0263, 0x0194}, {0x0292, 0x01B7}, {0x01A8, 0x01A7}, {0x01DD, 0x018E},
        {0x0268, 0x0197},
    };
    if (!table) return;
    // The whole buffer is zeroed first, so a table longer than kNtfsUpcaseUnits keeps 0 in its
    // tail.
    std::memset(table, 0, bytes);
    // Only entries inside the caller's table are written, whatever its size.
    const uint32_t units = std::min(bytes / 2, kNtfsUpcaseUnits);
    for (uint32_t c = 0; c < units; ++c) table[c] = static_cast<ntfschar>(c);
    // Example: unit 0x0061 lies in the first range and becomes 0x0061 - 32 = 0x0041.
    for (const auto& r : kRanges)
        for (uint32_t c = static_cast<uint32_t>(r[0]); c < static_cast<uint32_t>(r[1]) && c < units; ++c)
            table[c] = static_cast<ntfschar>(table[c] + r[2]);
    // From each pair's start, every second unit is upper case and the one after it maps down by
    // one: unit 0x0101 becomes 0x0100, and c + 1 < units keeps the write inside the table.
    for (const auto& p : kPairs)
        for (uint32_t c = p[0]; c < p[1] && c + 1 < units; c += 2) table[c + 1] = static_cast<ntfschar>(table[c + 1] - 1);
    // Singles go last, so each overrides any earlier pass for its unit.
    for (const auto& s : kSingles)
        if (s[0] < units) table[s[0]] = s[1];
}
