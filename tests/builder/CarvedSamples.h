// The opening bytes of files of the deep scan's carved types, made from the
// formats' own layouts: enough of each file for the identification to name
// it (the length finders may want more).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tb {

// Codes as the deep scan numbers its types (1 doc ... 41 maya).
// The start of a file of type `code`, padded with zeros to whole sectors.
// Compound files come with their directory in the sector after the header.
// Code 24 (wmv) has no signature of its own; it gives an ASF file with a
// video stream. Any other code outside 1 to 41 gives an empty vector.
std::vector<uint8_t> CarvedHeader(int code);

// A compound file of 512-byte sectors: the header, `directorySector` sectors
// of filler, then one directory of 8 entries (two directory sectors) named
// `entryNames` in order (entry 0 is the root); unused entries stay empty;
// then the FAT sector, which chains the two directory sectors.
std::vector<uint8_t> CompoundFile(const std::vector<std::u16string>& entryNames, uint32_t directorySector = 0);

// A ZIP local file header with its name, extra field and stored data.
std::vector<uint8_t> ZipLocalEntry(const std::string& name, const std::vector<uint8_t>& data,
                                   uint16_t extraLength = 0, bool sizesAfterData = false);
// A ZIP central directory header for `name`.
std::vector<uint8_t> ZipCentralEntry(const std::string& name, uint32_t localOffset = 0);

// Appends `tail` to `head`.
std::vector<uint8_t> Joined(std::vector<uint8_t> head, const std::vector<uint8_t>& tail);
// Pads to a whole number of 512-byte sectors (at least one).
std::vector<uint8_t> Sectors(std::vector<uint8_t> bytes);

} // namespace tb
