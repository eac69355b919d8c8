/*
 * Turns a record's UTF-16 name and file times into the fixed fields of an MftEntry. OemPrefix
 * shortens the UTF-16 text one unit at a time until its OEM conversion fits the field, and
 * StoreNtfsTimes fills the fifteen time values, leaving zeros wherever a conversion fails.
 */
#include "engine/NtfsEntryFields.h"

#include <cstring>

#include "engine/NodeAttributes.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace {

// The longest prefix of `text` whose conversion takes at most `limit` bytes.
std::string OemPrefix(const char16_t* text, size_t length, size_t limit) {
    std::string out = plm::FromUtf16(text, length, plm::CodePage::Oem);
    // Stops at length 0, whose conversion is empty and always fits.
    while (out.size() > limit && length > 0) {
        --length;
        out = plm::FromUtf16(text, length, plm::CodePage::Oem);
    }
    return out;
}

} // namespace

void StoreNtfsName(const std::u16string& name, char (&szName)[260], char (&szExt)[5]) {
    std::memset(szName, 0, sizeof szName);
    std::memset(szExt, 0, sizeof szExt);
    // An embedded zero ends the name, as it would end the system's string.
    size_t length = 0;
    while (length < name.size() && name[length] != 0) ++length;
    // The limit is 259, so byte 259 keeps the terminating zero the memset put there.
    const std::string oem = OemPrefix(name.data(), length, sizeof szName - 1);
    std::memcpy(szName, oem.data(), oem.size());

    // Only a dot after the last separator counts: "a.b\c" gives base 4 and no extension, while
    // "x.tar.gz" gives dot 5 and extension "gz".
    size_t base = 0;
    for (size_t i = 0; i < length; ++i)
        if (name[i] == u'\\' || name[i] == u'/' || name[i] == u':') base = i + 1;
    size_t dot = std::u16string::npos;
    for (size_t i = base; i < length; ++i)
        if (name[i] == u'.') dot = i;
    if (dot == std::u16string::npos) return;
    // Here the limit is the whole 5 bytes, so a five-byte extension fills the field with no
    // terminator.
    const std::string ext = OemPrefix(name.data() + dot + 1, length - dot - 1, sizeof szExt);
    std::memcpy(szExt, ext.data(), ext.size());
}

void StoreNtfsTimes(uint64_t created, uint64_t modified, uint64_t accessed, int32_t* anTimes) {
    std::memset(anTimes, 0, kTimeValues * sizeof(int32_t));
    // The first `count` of year, month, day, hour, minute, second.
    const auto store = [](uint64_t fileTime, int32_t* out, size_t count) {
        plm::LocalTime t;
        // On a failed conversion the values keep the zeros from the memset above.
        if (!plm::FileTimeToLocal(fileTime, t)) return;
        const int32_t v[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
        std::memcpy(out, v, count * sizeof(int32_t));
    };
    store(created, anTimes, 6);
    store(modified, anTimes + 6, 6);
    // Access time takes only year, month and day, filling values 12 to 14 of the 15.
    store(accessed, anTimes + 12, 3);
}
