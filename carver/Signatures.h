// The identification tests of the carved formats, one object per test,
// defined in the format's own file (kZipSignature in Zip.cpp).
// carver/IdentifyFileType.cpp lists them in the order in which they are
// tried.
#pragma once
#include "carver/SignatureTest.h"

// The tests that name carved types, from their rows in engine/DeepTypeList.h
// (a test that names several types is declared once per type).
#define PALIMOR_DEEP_TYPE_SIGNATURE(Name, code, ext, fileExt, slot, group, tree, page, signature, ...) \
    extern const SignatureTest signature;
PALIMOR_DEEP_TYPES(PALIMOR_DEEP_TYPE_SIGNATURE)
#undef PALIMOR_DEEP_TYPE_SIGNATURE

// The tests of sectors that hold file-system structures.
extern const SignatureTest kNtfsRecordSignature;       // FileSystemRecords.cpp
extern const SignatureTest kFatDirectorySignature;     // FileSystemRecords.cpp
extern const SignatureTest kFatDeletedEntrySignature;  // FileSystemRecords.cpp
extern const SignatureTest kNtfsIndexSignature;        // FileSystemRecords.cpp
