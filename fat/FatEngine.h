// The FAT engine's front. The engine is plain `fat_` functions over
// fixed-layout records (FatDevice, FatRegion, FatVolume ...); this class
// groups the operations its callers use. Its users make one on the stack for
// each call and drop it afterwards; making one resets the engine-wide state
// below, so each call starts from the same state.
//
// One thread at a time uses the engine (the start-up disk scan); the
// engine-wide state has no locks.
#pragma once
#include <cstdint>

// A file-system type tag: a volume points at the one of its FAT type.
struct FatTypeTag {
    FatTypeTag* pNext;  // always null
    const char* pszName;
};

// Sector positions a resize may use: offset + n x grain size.
struct FatSectorGrain {
    int64_t qwOffset;
    int64_t qwGrainSize;
};

// FAT types as the engine numbers them (FatVolumeInfo::nFatType).
enum FatType { kFatType12 = 0, kFatType16 = 1, kFatType32 = 2 };

class CFatEngine {
public:
    CFatEngine();
    virtual ~CFatEngine();
};

// The engine-wide "FAT16" tag for kFatType16, the "FAT32" tag for kFatType32,
// null for another type.
const FatTypeTag* fat_type_tag(int fatType);
// The head of the list of registered type tags (none are registered).
const FatTypeTag* fat_registered_types();
// The "any" grain: offset 0, grain size 1.
const FatSectorGrain* fat_any_sector_grain();

// Resets the engine-wide state (what the constructor does).
void fat_engine_reset();
