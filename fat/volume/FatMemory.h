// The FAT engine's memory: every block and record it allocates is
// zero-filled, and a failed allocation is logged once ("Out of memory.")
// so the operation that needed it can simply give up.
#pragma once
#include <cstddef>
#include <type_traits>

// A zero-filled block, or null (logged).
void* fat_alloc(size_t size);
// Resizes *block to `size` bytes: 1, or 0 with the old block kept (logged).
int fat_realloc(void** block, size_t size);
// A null block is allowed.
void fat_free(void* block);

// A zero-filled engine record, or null (logged). The records are plain data,
// so zero bytes are a valid, empty record.
template <class T>
T* fat_alloc_record() {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "engine records are plain data");
    return static_cast<T*>(fat_alloc(sizeof(T)));
}
