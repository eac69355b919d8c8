// The FAT engine's memory: zero-filled blocks; a failure is logged ("Out of
// memory.") and returned as null (or 0), and the caller gives up.
#pragma once
#include <cstddef>

void* fat_alloc(size_t size);
// Resizes *block; 1 done, 0 failed (the old block is kept).
int fat_realloc(void** block, size_t size);
void fat_free(void* block);  // null is allowed
