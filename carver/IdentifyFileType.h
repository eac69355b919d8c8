// The deep scan's file-type identification: which carved type, if any,
// begins in a sector.
#pragma once
#include <cstdint>

#include "carver/DeepFileType.h"
#include "platform/ByteView.h"

// `bytes` starts at the sector and runs to the end of what the scan read
// (the rest of its block, at least the sector's 512 bytes); a test that needs
// bytes past the sector reads them from there, never past it. `devicePath`
// and `sectorOffset` (the sector's byte offset on the device) serve the
// tests that read more of the file from the device.
//
// Stores the code of the first test that matches, in the fixed order of the
// tests, or 0 when none does. A JPEG start marker without a JFIF or Exif
// segment stores nothing (the caller sets the type to 0 before the call).
// Returns 2.
int IdentifyFileType(plm::ByteView bytes, int* type, const char* devicePath, uint64_t sectorOffset);

// The same answer found by trying every test in order, without the tables
// that skip the tests a sector's first bytes rule out: the reference those
// tables are checked against.
int IdentifyFileTypeInOrder(plm::ByteView bytes, int* type, const char* devicePath, uint64_t sectorOffset);

// The names of the tests in the order in which they are tried (for tests
// and diagnostics).
int IdentificationTestCount();
const char* IdentificationTestName(int index);
