// The carver's table of carved types, made from the list of types
// (engine/DeepTypeList.h): their codes, the extensions that name their
// folders and files, the per-type count slots of the engine, the test that
// names each type and how the deep scan measures a file of each type.
#pragma once
#include <cstdint>

#include "carver/LengthFinder.h"
#include "engine/DeepTypeSlots.h"  // the list of types; kDeepTypeSwitches, kDeepCountSlots

// `DeepFileType` codes 1 to kDeepLastType are the carved types, one per row
// of engine/DeepTypeList.h (kDeepDoc, kDeepZip ...); the others are what the
// identification answers for sectors that it recognises but that the scan
// leaves alone.
using DeepFileType = int;

#define PALIMOR_DEEP_TYPE_CODE(Name, code, ...) kDeep##Name = code,
enum : DeepFileType {
    kDeepNone = 0,
    PALIMOR_DEEP_TYPES(PALIMOR_DEEP_TYPE_CODE)
    // A compound file whose second directory entry is "Workspace State", and
    // any other compound file.
    kDeepOleWorkspace = 60, kDeepOleOther = 61,
    // File-system structures: an NTFS file record, the first cluster of a FAT
    // directory, a deleted FAT directory entry, an NTFS index block.
    kDeepNtfsRecord = 100, kDeepFatDirectory = 101, kDeepFatDeletedEntry = 102, kDeepNtfsIndex = 103,
};
#undef PALIMOR_DEEP_TYPE_CODE
static_assert(kDeepLastType < kDeepOleWorkspace, "the carved types' codes run into the identification's other codes");

struct SignatureTest;

// What the scan knows of one carved type.
struct DeepTypeInfo {
    DeepFileType code;
    const char* ext;      // folder and file names: "recovered_" + ext + ...
    const char* fileExt;  // the file name's extension (maya files end in ".mb")
    int countSlot;        // index into m_aDeepTypeFound
    FinderKind kind;      // how the length is found
    uint32_t fixedLength; // FinderKind::Fixed
    SectorFinder sectorFinder;
    DeviceFinder deviceFinder;
    // The header by which the identification named the type: a carved file
    // shorter than it cannot be of the type and is never filed.
    uint32_t headerBytes;
    const SignatureTest* signature;  // the identification test that names the type
};

// The type's entry, or null for a code outside kDeepFirstType to kDeepLastType.
const DeepTypeInfo* DeepType(DeepFileType code);
// True when the scan can measure files of the type (its finder exists).
bool DeepTypeCanBeCarved(DeepFileType code);
