// The carved file types: their codes, the extensions that name their folders
// and files, the per-type count slots of the engine, and how the deep scan
// measures a file of each type.
#pragma once
#include <cstdint>

#include "carver/LengthFinder.h"
#include "engine/DeepTypeSlots.h"  // kDeepTypeSwitches, kDeepCountSlots

// `DeepFileType` codes 1 to 41 are the carved types; the others are what the
// identification answers for sectors that it recognises but that the scan
// leaves alone.
using DeepFileType = int;

enum : DeepFileType {
    kDeepNone = 0,
    kDeepDoc = 1, kDeepXls = 2, kDeepPpt = 3, kDeepVsd = 4, kDeepFlv = 5, kDeepAni = 6, kDeepMp4 = 7,
    kDeepZip = 8, kDeepRar = 9, kDeepCab = 10, kDeepMax = 11, kDeep3ds = 12, kDeepCdr = 13, kDeepJpg = 14,
    kDeepGif = 15, kDeepWmf = 16, kDeepEmf = 17, kDeepPng = 18, kDeepBmp = 19, kDeepCur = 20, kDeepIco = 21,
    kDeepJar = 22, kDeepWma = 23, kDeepWmv = 24, kDeepMp3 = 25, kDeepMov = 26, kDeepMid = 27, kDeepWav = 28,
    kDeepAvi = 29, kDeepPst = 30, kDeepMsi = 31, kDeepHtm = 32, kDeep3gp4 = 33, kDeepHlp = 34, kDeepChm = 35,
    kDeepSwf = 36, kDeepTif = 37, kDeepDocx = 38, kDeepXlsx = 39, kDeepPptx = 40, kDeepMaya = 41,
    // A compound file whose second directory entry is "Workspace State", and
    // any other compound file.
    kDeepOleWorkspace = 60, kDeepOleOther = 61,
    // File-system structures: an NTFS file record, the first cluster of a FAT
    // directory, a deleted FAT directory entry, an NTFS index block.
    kDeepNtfsRecord = 100, kDeepFatDirectory = 101, kDeepFatDeletedEntry = 102, kDeepNtfsIndex = 103,
};

constexpr int kDeepFirstType = 1;
constexpr int kDeepLastType = 41;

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
};

// The type's entry, or null for a code outside 1 to 41.
const DeepTypeInfo* DeepType(DeepFileType code);
// True when the scan can measure files of the type (its finder exists).
bool DeepTypeCanBeCarved(DeepFileType code);
