/*
 * Defines the engine-wide type tags, the head of the registered-type list and the "any" grain, and
 * each new CFatEngine sets them and the exception state back to their start.
 */
#include "fat/FatEngine.h"

#include "fat/FatException.h"

FatTypeTag g_fatTypeFat16{nullptr, "FAT16"};
FatTypeTag g_fatTypeFat32{nullptr, "FAT32"};
FatTypeTag* g_pFatRegisteredTypes = nullptr;
FatSectorGrain g_fatAnyGrain{0, 1};

CFatEngine::CFatEngine() {
    g_fatTypeFat16 = FatTypeTag{nullptr, "FAT16"};
    g_fatTypeFat32 = FatTypeTag{nullptr, "FAT32"};
    g_pFatRegisteredTypes = nullptr;
    g_fatAnyGrain = FatSectorGrain{0, 1};
    fat_exception_reset();
}

CFatEngine::~CFatEngine() = default;
