/*
 * Keeps the engine-wide type tags, the empty registry head and the "any" sector grain as
 * file-level objects handed out by pointer. fat_engine_reset, which every CFatEngine constructor
 * runs, restores them and the exception state.
 */
#include "fat/volume/FatEngine.h"

#include "fat/volume/FatEngineException.h"

namespace {

FatTypeTag g_fat16Tag{nullptr, "FAT16"};
FatTypeTag g_fat32Tag{nullptr, "FAT32"};
FatTypeTag* g_registeredTypes = nullptr;
FatSectorGrain g_anyGrain{0, 1};

} // namespace

void fat_engine_reset() {
    // These are assigned in place, so pointers already handed out by fat_type_tag stay valid.
    g_fat16Tag = FatTypeTag{nullptr, "FAT16"};
    g_fat32Tag = FatTypeTag{nullptr, "FAT32"};
    g_registeredTypes = nullptr;
    g_anyGrain = FatSectorGrain{0, 1};
    fat_exception_reset();
}

const FatTypeTag* fat_type_tag(int fatType) {
    if (fatType == kFatType16) return &g_fat16Tag;
    if (fatType == kFatType32) return &g_fat32Tag;
    return nullptr;
}

const FatTypeTag* fat_registered_types() { return g_registeredTypes; }

const FatSectorGrain* fat_any_sector_grain() { return &g_anyGrain; }

CFatEngine::CFatEngine() { fat_engine_reset(); }

CFatEngine::~CFatEngine() = default;
