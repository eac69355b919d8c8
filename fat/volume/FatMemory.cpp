/*
 * Wraps calloc and realloc so that each failure is logged once and reported as null or 0.
 */
#include "fat/volume/FatMemory.h"

#include <cstdlib>

#include "common/EngineLog.h"

void* fat_alloc(size_t size) {
    // A size of 0 becomes 1, so a successful call never returns null.
    void* block = std::calloc(1, size ? size : 1);
    if (!block) EngineLog("Out of memory.");
    return block;
}

int fat_realloc(void** block, size_t size) {
    if (!block) return 0;
    void* grown = std::realloc(*block, size ? size : 1);
    if (!grown) {
        EngineLog("Out of memory.");
        return 0;
    }
    *block = grown;
    return 1;
}

void fat_free(void* block) { std::free(block); }
