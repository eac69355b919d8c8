// The older volume list's boot-sector parsers. They share the decoders of
// the current boot readers (fat/format/FatStructures.h, ntfs/format/NtfsBootSector.h).
#pragma once
#include <cstdint>

#include "fat/format/FatBootSector.h"
#include "ntfs/format/NtfsBootSector.h"

// Fills `boot` from a 512-byte sector (FAT32 offsets; the 16-bit total
// sector count when the 32-bit one is 0). Returns 1.
int ParseOldFatBootSector(FatBootSector* boot, const uint8_t* sector);
// Fills `boot` as the NTFS boot readers do: 1 usable, 0 when the record size
// or the geometry is not (a size of 0 or not a multiple of 256 among them).
int ParseOldNtfsBootSector(NtfsBootSector* boot, const uint8_t* sector);

// A text of decimal digits as a number; -1 for any other character or a
// number too large to hold.
int64_t ParseDecimalText(const char* text);
